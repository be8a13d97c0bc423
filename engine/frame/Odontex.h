/*
 * Odontex: the scanning engine's C interface.
 *
 * Every function returns at once to the host; nothing thrown inside reaches the
 * caller. Results are KXReturnType codes unless a function says otherwise.
 * Pointers inside a KXMesh or KXPointValue returned by the library belong to the
 * library's heap: give them back with KXDeleteSurface / KXFreePointValue, never
 * with free(). Input arrays stay the host's and are copied before a call returns.
 */
#ifndef ODONTEX_H
#define ODONTEX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(ODONTEX_BUILDING)
#define ODONTEX_API __attribute__((visibility("default")))
#else
#define ODONTEX_API
#endif

#ifdef __cplusplus
#define KX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define KX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Result codes ------------------------------------------------------ */

typedef int KXReturnType;
enum {
  KX_SUCCESS = 1,
  KX_FAILURE = 0,
  KX_ERR_ARGUMENT = -1,        /* missing argument or object */
  KX_ERR_NO_POSE_OUTPUT = -2,  /* KXScan got no pose output */
  KX_ERR_CALIB_DIFFERS = -5,   /* loaded calibration differs from the files on disk */
  KX_ERR_CALIB_COPY = -6,      /* calibration files could not be copied to the cache */
  KX_ERR_VERSION = -11,        /* host and library versions differ */
  KX_ERR_LOW_MEMORY = -13,     /* less than 1024 MB of physical memory left */
  KX_ERR_GPU_DRIVER = -14      /* GPU driver not supported */
};

/* The version string a host passes to KXInitialize. */
#define KX_LIBRARY_VERSION "1.5"

/* ---- Catalogs ------------------------------------------------------------ */

typedef int KXCatalog;
enum {
  KX_CATALOG_LOWER_ARCH = 0,
  KX_CATALOG_UPPER_ARCH = 1,
  KX_CATALOG_LOWER_IMPLANT = 3,
  KX_CATALOG_UPPER_IMPLANT = 4,
  KX_CATALOG_LOWER_POST = 6,
  KX_CATALOG_UPPER_POST = 7,
  KX_CATALOG_BITE_1 = 101,
  KX_CATALOG_BITE_2 = 102,
  KX_CATALOG_BITE_3 = 103
};

/* 1, 2 and 3 select parameter sets; any other value the base set. */
typedef int KXRefineType;
/* Result of the bite registration, passed through unchanged. */
typedef int KXBiteResult;

/* ---- Surface ids of a KXMesh ------------------------------------------- */

enum {
  KX_SURFACE_INITIAL = -1,
  KX_SURFACE_FROM_FILE = 0,      /* also: block numbers >= 0 of the live surface */
  KX_SURFACE_LIVE_COMPLETE = 30000,
  KX_SURFACE_LIVE_HOLES = 30001,
  KX_SURFACE_REFINED_BASE = 80000, /* + catalog id */
  KX_SURFACE_CATALOG = 99999
};

/* ---- Structures ---------------------------------------------------------- */

#define KX_TEXTURE_FILE_SIZE 80
#define KX_FRAME_IMAGE_COUNT 8

typedef struct KXMesh {
  char texture_file[KX_TEXTURE_FILE_SIZE]; /* NUL-terminated; empty when untextured */
  int surface_id;
  float* vertices;   /* x, y, z per vertex */
  float* colors;     /* r, g, b in 0..1 per vertex; may be null */
  float* tex_coords; /* u, v per vertex; null unless textured */
  int vertex_count;
  int* faces;        /* 3 vertex indices per triangle */
  int face_count;
  int vertex_count_initial;
  int face_count_initial;
  int catalog;       /* set by KXRefreshSurface only */
} KXMesh;

typedef struct KXImage {
  int size;                  /* bytes in data */
  const unsigned char* data; /* TIFF-encoded image */
} KXImage;

typedef struct KXFrameInfo {
  int reserved;    /* not read by the library */
  int catalog;
  int image_count; /* must be KX_FRAME_IMAGE_COUNT for KXScan */
} KXFrameInfo;

typedef struct KXPolygon {
  float projection[16]; /* row-major 4x4: model point -> drawing plane */
  const float* points;  /* point_count pairs x, y */
  int point_count;
} KXPolygon;

typedef struct KXCircle {
  float projection[16];
  float centre_x;
  float centre_y;
  float radius;
} KXCircle;

typedef struct KXPointValue {
  int count;
  int* indices;  /* count vertex indices */
  float* values; /* count values */
} KXPointValue;

typedef struct KXBitePoint {
  int kind; /* 1 or 0 selects a point list; others are ignored */
  float x;
  float y;
  float z;
} KXBitePoint;

typedef struct KXViewQuery {
  int catalog;
  float pose[16]; /* row-major 4x4 camera pose */
  float range[2];
} KXViewQuery;

typedef struct KXUndercutView {
  float view[16]; /* row-major 4x4 view matrix */
  float a;
  float b;
  float c;
} KXUndercutView;

KX_STATIC_ASSERT(sizeof(KXMesh) == 144, "KXMesh size");
KX_STATIC_ASSERT(offsetof(KXMesh, texture_file) == 0, "KXMesh.texture_file");
KX_STATIC_ASSERT(offsetof(KXMesh, surface_id) == 80, "KXMesh.surface_id");
KX_STATIC_ASSERT(offsetof(KXMesh, vertices) == 88, "KXMesh.vertices");
KX_STATIC_ASSERT(offsetof(KXMesh, colors) == 96, "KXMesh.colors");
KX_STATIC_ASSERT(offsetof(KXMesh, tex_coords) == 104, "KXMesh.tex_coords");
KX_STATIC_ASSERT(offsetof(KXMesh, vertex_count) == 112, "KXMesh.vertex_count");
KX_STATIC_ASSERT(offsetof(KXMesh, faces) == 120, "KXMesh.faces");
KX_STATIC_ASSERT(offsetof(KXMesh, face_count) == 128, "KXMesh.face_count");
KX_STATIC_ASSERT(offsetof(KXMesh, vertex_count_initial) == 132, "KXMesh.vertex_count_initial");
KX_STATIC_ASSERT(offsetof(KXMesh, face_count_initial) == 136, "KXMesh.face_count_initial");
KX_STATIC_ASSERT(offsetof(KXMesh, catalog) == 140, "KXMesh.catalog");
KX_STATIC_ASSERT(sizeof(KXImage) == 16, "KXImage size");
KX_STATIC_ASSERT(offsetof(KXImage, data) == 8, "KXImage.data");
KX_STATIC_ASSERT(sizeof(KXFrameInfo) == 12, "KXFrameInfo size");
KX_STATIC_ASSERT(offsetof(KXFrameInfo, catalog) == 4, "KXFrameInfo.catalog");
KX_STATIC_ASSERT(offsetof(KXFrameInfo, image_count) == 8, "KXFrameInfo.image_count");
KX_STATIC_ASSERT(sizeof(KXPolygon) == 80, "KXPolygon size");
KX_STATIC_ASSERT(offsetof(KXPolygon, points) == 64, "KXPolygon.points");
KX_STATIC_ASSERT(offsetof(KXPolygon, point_count) == 72, "KXPolygon.point_count");
KX_STATIC_ASSERT(sizeof(KXCircle) == 76, "KXCircle size");
KX_STATIC_ASSERT(offsetof(KXCircle, centre_x) == 64, "KXCircle.centre_x");
KX_STATIC_ASSERT(offsetof(KXCircle, radius) == 72, "KXCircle.radius");
KX_STATIC_ASSERT(sizeof(KXPointValue) == 24, "KXPointValue size");
KX_STATIC_ASSERT(offsetof(KXPointValue, indices) == 8, "KXPointValue.indices");
KX_STATIC_ASSERT(offsetof(KXPointValue, values) == 16, "KXPointValue.values");
KX_STATIC_ASSERT(sizeof(KXBitePoint) == 16, "KXBitePoint size");
KX_STATIC_ASSERT(sizeof(KXViewQuery) == 76, "KXViewQuery size");
KX_STATIC_ASSERT(offsetof(KXViewQuery, pose) == 4, "KXViewQuery.pose");
KX_STATIC_ASSERT(offsetof(KXViewQuery, range) == 68, "KXViewQuery.range");
KX_STATIC_ASSERT(sizeof(KXUndercutView) == 76, "KXUndercutView size");
KX_STATIC_ASSERT(offsetof(KXUndercutView, a) == 64, "KXUndercutView.a");
KX_STATIC_ASSERT(sizeof(bool) == 1, "bool is one byte");

/* Asks a hybrid-graphics driver to run the process's CUDA work on the discrete GPU. */
ODONTEX_API extern int NvOptimusEnablementCuda;

/* ---- Lifecycle ----------------------------------------------------------- */

ODONTEX_API KXReturnType KXInitialize(const char* rootFolder, const char* version, bool checkVersion);
ODONTEX_API void KXRelease(void);

/* ---- Scanning and the live surface -------------------------------------- */

ODONTEX_API KXReturnType KXScan(const KXImage* images, const KXFrameInfo* info, float pose[16]);
ODONTEX_API void KXStartScan(int catalog);
ODONTEX_API void KXStopScan(int catalog);
ODONTEX_API void KXRefreshSurface(int catalog, KXMesh** mesh);
ODONTEX_API int KXDebugAPI_GetCompleteMesh(int catalog, KXMesh** mesh);
ODONTEX_API void KXSetHoleColor(int r, int g, int b);
ODONTEX_API int KXCalculateImageGrayValue(const KXImage* images, const KXFrameInfo* info, int* gray);

/* ---- Catalogs and saved scan data --------------------------------------- */

ODONTEX_API KXReturnType KXClearCatalog(int catalog);
ODONTEX_API KXReturnType KXCopyScanData(int sourceCatalog, int targetCatalog);
ODONTEX_API void KXSwapCatalog(int catalogA, int catalogB);
ODONTEX_API int KXEraseSavedModels(void);
ODONTEX_API KXReturnType KXWriteScanData(void);
ODONTEX_API KXReturnType KXReadScanData(void);
ODONTEX_API KXReturnType KXReadCatalog(int catalog);
ODONTEX_API int KXGetCatalogsInScanData(int* ids, int* count);

/* ---- Regions, cuts and bite --------------------------------------------- */

ODONTEX_API int KXPolygonCut(int catalog, const KXPolygon* polygon);
ODONTEX_API int KXRestoreCut(int catalog);
ODONTEX_API int KXResetCut(int catalog);
ODONTEX_API int KXGetCutNumber(int catalog);
ODONTEX_API void KXSetEnabledRegions(int catalog, const KXPolygon* polygons, int count, int flag);
ODONTEX_API void KXRemoveEnabledRegion(int catalog);
ODONTEX_API void KXSetLockedPolygonRegions(int catalog, const KXPolygon* polygons, int count, int flag);
ODONTEX_API void KXRemoveCatalogLock(int catalog);
ODONTEX_API void KXSetROIRegions(int catalog, const KXPolygon* polygons, int count, int flag);
ODONTEX_API int KXSetRestorativeRegions(int catalog, const KXCircle* circles, int count);
ODONTEX_API KXBiteResult KXBiteRecognize(const int* catalogs, int count, float* bitePoses, float* poseA,
                                         float* poseB, bool realTime, bool option);
ODONTEX_API bool KXGetInteractiveBiteAdjustmentMatrix(float* matrixA, float* matrixB, const KXBitePoint* points,
                                                      int count);
ODONTEX_API void KXResetInteractiveBiteAdjustment(void);
ODONTEX_API bool KXGetOpenBiteUpdateMatrix(const int* values, int count, float* matrix);
ODONTEX_API int KXClearBiteRegistration(void);
ODONTEX_API int KXPressureMap(const KXMesh* meshA, const KXMesh* meshB, KXPointValue* valuesA,
                              KXPointValue* valuesB);
ODONTEX_API int KXUndercut(const KXMesh* mesh, const KXUndercutView* view, KXPointValue* values);
ODONTEX_API int KXGetNeighborImages(const KXViewQuery* query, int option, void* result);

/* ---- Animation ----------------------------------------------------------- */

ODONTEX_API bool KXInitializeAnimationMatrix(const float from[16], const float to[16]);
ODONTEX_API int KXComputeAnimationMatrix(double t, float matrix[16]);

/* ---- Refine ---------------------------------------------------------------- */

ODONTEX_API int KXInitRefine(void);
ODONTEX_API int KXStartRefine(const KXCatalog* catalogs, const KXRefineType* types, int count,
                              void (*progress)(int), int progressA, int progressB);
ODONTEX_API int KXStopRefine(void);
ODONTEX_API int KXGetRefinedMesh(int catalog, KXMesh** mesh);
/* Re-renders the texture atlas of every catalog the engine holds one for and rewrites
 * its JPEG: hole triangles painted in (r, g, b) unless keepHoles is non-zero, the atlas
 * in grey when greyscale is (the channels and greyscale are read as single bytes). 0 when
 * an atlas is empty or a file could not be written. */
ODONTEX_API int KXUpdateTextureImages(int keepHoles, int r, int g, int b, int greyscale);

/* ---- Calibration, parameters and modes ---------------------------------- */

ODONTEX_API KXReturnType KXUpdateCalibParams(void);
ODONTEX_API void KXSetAIMode(int mode);
ODONTEX_API int KXSetTipType(int tipType);
ODONTEX_API int KXSetApertureType(int apertureType);
ODONTEX_API int KXSetCurrentScanEnv(int environment);
ODONTEX_API int KXGetCurrentScanEnv(void);
ODONTEX_API void KXCorrectColorImage(unsigned char* image, int width, int height, int bytesPerPixel);

/* ---- Meshes -------------------------------------------------------------- */

ODONTEX_API void KXDeleteSurface(KXMesh* mesh);
ODONTEX_API void KXFreePointValue(KXPointValue* values);
ODONTEX_API void KXDebugAPI_CopyMesh(const KXMesh* source, KXMesh** copy);
ODONTEX_API void KXDebugAPI_ReadMesh(const char* path, KXMesh** mesh);
ODONTEX_API void KXDebugAPI_SaveMesh(const char* path, const KXMesh* mesh, bool binary);

/* ---- Switches without effect -------------------------------------------- */

ODONTEX_API void KXDebugAPI_SaveAllPointCloudsToLocal(void);
ODONTEX_API void KXEnableBiteAdjustment(void);
ODONTEX_API void KXEnableAutoScanWarning(void);
ODONTEX_API int KXEnableSoftTissueRemoveMode(void);

#ifdef __cplusplus
}
#endif

#endif /* ODONTEX_H */
