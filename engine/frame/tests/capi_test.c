/* The library as a host sees it: loaded by name, every export looked up, the
 * structure layouts fixed at compile time, KXInitialize driven case by case (each
 * case in a fresh process, since logging and the driver gate are per process). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/frame/Odontex.h"

_Static_assert(sizeof(KXMesh) == 144, "KXMesh");
_Static_assert(offsetof(KXMesh, surface_id) == 80, "surface_id");
_Static_assert(offsetof(KXMesh, vertices) == 88, "vertices");
_Static_assert(offsetof(KXMesh, colors) == 96, "colors");
_Static_assert(offsetof(KXMesh, tex_coords) == 104, "tex_coords");
_Static_assert(offsetof(KXMesh, vertex_count) == 112, "vertex_count");
_Static_assert(offsetof(KXMesh, faces) == 120, "faces");
_Static_assert(offsetof(KXMesh, face_count) == 128, "face_count");
_Static_assert(offsetof(KXMesh, vertex_count_initial) == 132, "vertex_count_initial");
_Static_assert(offsetof(KXMesh, face_count_initial) == 136, "face_count_initial");
_Static_assert(offsetof(KXMesh, catalog) == 140, "catalog");
_Static_assert(sizeof(KXImage) == 16 && offsetof(KXImage, data) == 8, "KXImage");
_Static_assert(sizeof(KXFrameInfo) == 12 && offsetof(KXFrameInfo, catalog) == 4 &&
                   offsetof(KXFrameInfo, image_count) == 8, "KXFrameInfo");
_Static_assert(sizeof(KXPolygon) == 80 && offsetof(KXPolygon, points) == 64 &&
                   offsetof(KXPolygon, point_count) == 72, "KXPolygon");
_Static_assert(sizeof(KXCircle) == 76 && offsetof(KXCircle, centre_x) == 64 &&
                   offsetof(KXCircle, centre_y) == 68 && offsetof(KXCircle, radius) == 72, "KXCircle");
_Static_assert(sizeof(KXPointValue) == 24 && offsetof(KXPointValue, indices) == 8 &&
                   offsetof(KXPointValue, values) == 16, "KXPointValue");
_Static_assert(sizeof(KXBitePoint) == 16 && offsetof(KXBitePoint, x) == 4, "KXBitePoint");
_Static_assert(sizeof(KXViewQuery) == 76 && offsetof(KXViewQuery, pose) == 4 &&
                   offsetof(KXViewQuery, range) == 68, "KXViewQuery");
_Static_assert(sizeof(KXUndercutView) == 76 && offsetof(KXUndercutView, a) == 64 &&
                   offsetof(KXUndercutView, c) == 72, "KXUndercutView");

static const char* const kExports[] = {
    "KXInitialize", "KXRelease", "KXScan", "KXStartScan", "KXStopScan", "KXRefreshSurface",
    "KXDebugAPI_GetCompleteMesh", "KXSetHoleColor", "KXCalculateImageGrayValue", "KXClearCatalog",
    "KXCopyScanData", "KXSwapCatalog", "KXEraseSavedModels", "KXWriteScanData", "KXReadScanData",
    "KXReadCatalog", "KXGetCatalogsInScanData", "KXPolygonCut", "KXRestoreCut", "KXResetCut",
    "KXGetCutNumber", "KXSetEnabledRegions", "KXRemoveEnabledRegion", "KXSetLockedPolygonRegions",
    "KXRemoveCatalogLock", "KXSetROIRegions", "KXSetRestorativeRegions", "KXBiteRecognize",
    "KXGetInteractiveBiteAdjustmentMatrix", "KXResetInteractiveBiteAdjustment", "KXGetOpenBiteUpdateMatrix",
    "KXClearBiteRegistration", "KXPressureMap", "KXUndercut", "KXInitializeAnimationMatrix",
    "KXComputeAnimationMatrix", "KXInitRefine", "KXStartRefine", "KXStopRefine", "KXGetRefinedMesh",
    "KXUpdateTextureImages", "KXUpdateCalibParams", "KXSetAIMode", "KXSetTipType", "KXSetApertureType",
    "KXSetCurrentScanEnv", "KXGetCurrentScanEnv", "KXGetNeighborImages", "KXCorrectColorImage",
    "KXDeleteSurface", "KXFreePointValue", "KXDebugAPI_CopyMesh", "KXDebugAPI_ReadMesh",
    "KXDebugAPI_SaveMesh", "KXDebugAPI_SaveAllPointCloudsToLocal", "KXEnableBiteAdjustment",
    "KXEnableAutoScanWarning", "KXEnableSoftTissueRemoveMode"};
enum { kExportCount = sizeof(kExports) / sizeof(kExports[0]) };
_Static_assert(kExportCount == 58, "58 exports");

typedef int (*InitFn)(const char*, const char*, bool);
typedef void (*VoidFn)(void);
typedef int (*IntFn)(void);
typedef int (*IntArgFn)(int);

/* Checked builds: the OpenMP runtime keeps a few bytes from its load for good. */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) { return "leak:libgomp.so"; }

static const char* g_library;
static char g_base[512];
static int g_failures;

#define CHECK(cond, ...)                                             \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond);     \
      fprintf(stderr, __VA_ARGS__);                                  \
      fputc('\n', stderr);                                           \
      ++g_failures;                                                  \
    }                                                                \
  } while (0)

static bool IsDir(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

/* Whole file into a NUL-terminated buffer (caller frees); NULL when unreadable. */
static char* ReadAll(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  size_t cap = 4096, len = 0;
  char* buf = malloc(cap);
  size_t got;
  while (buf != NULL && (got = fread(buf + len, 1, cap - len - 1, f)) > 0) {
    len += got;
    if (cap - len < 2) {
      char* grown = realloc(buf, cap * 2);
      if (grown == NULL) break;
      buf = grown;
      cap *= 2;
    }
  }
  fclose(f);
  if (buf != NULL) buf[len] = '\0';
  return buf;
}

static int CountOf(const char* text, const char* needle) {
  int n = 0;
  for (const char* p = text; (p = strstr(p, needle)) != NULL; p += strlen(needle)) ++n;
  return n;
}

/* ---- Initialize cases --------------------------------------------------- */

typedef struct {
  const char* version;
  bool check;
  int expected;
} Call;

typedef struct {
  const char* name;
  const char* rootSuffix; /* NULL: null root; "" long root */
  const char* driverVersion; /* written to the version file; NULL: no file */
  Call calls[4];
  int callCount;
  bool foldersMade;
  int initializeLines; /* expected "Initialize " lines in the log */
  int ending;          /* 0 KXRelease then exit; 1 exit with the engine current; 2 dlclose first */
} Case;

static const Case kCases[] = {
    {"checked 1.5", "ok", NULL, {{"1.5", true, 1}}, 1, true, 1},
    {"mismatches keep the engine", "mismatch", NULL,
     {{"1.5", true, 1}, {"1.50", true, -11}, {"1.4", true, -11}, {NULL, true, -11}}, 4, true, 1},
    {"unchecked takes any string", "unchecked", NULL, {{"0.1", false, 1}, {NULL, false, 1}}, 2, true, 2},
    {"null root", NULL, NULL, {{"1.5", true, -1}}, 1, false, 0},
    {"trailing slash", "slash/", NULL, {{"1.5", true, 1}}, 1, true, 1},
    {"exit with an engine", "exit-engine", NULL, {{"1.5", true, 1}}, 1, true, 1, 1},
    {"unload with an engine", "unload-engine", NULL, {{"1.5", true, 1}}, 1, true, 1, 2},
    {"2048-character root", "", NULL, {{"1.5", true, -1}}, 1, false, 0},
    {"driver 527.40 rejected", "old-driver", "NVRM version: NVIDIA UNIX x86_64 Kernel Module  527.40  Mon Jan 1\n",
     {{"1.5", true, -14}}, 1, true, 1},
    {"driver 527.41 accepted", "new-driver", "NVRM version: NVIDIA UNIX x86_64 Kernel Module  527.41  Mon Jan 1\n",
     {{"1.5", true, 1}}, 1, true, 1},
};

static void RootOf(const Case* c, char* out, size_t size) {
  if (c->rootSuffix == NULL) {
    out[0] = '\0';
  } else if (c->rootSuffix[0] == '\0') {
    /* 2048 characters in all: one more than the engine takes. */
    int n = snprintf(out, size, "%s/long-", g_base);
    while (n < 2048) out[n++] = 'x';
    out[n] = '\0';
  } else {
    snprintf(out, size, "%s/%s", g_base, c->rootSuffix);
  }
}

/* The smallest calibration an engine starts with: a "TBD" text file in root/Calib. */
static int WriteCalibration(const char* root) {
  char path[4200];
  mkdir(root, 0755);
  snprintf(path, sizeof path, "%s/Calib", root);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/Calib/calibration.txt", root);
  FILE* f = fopen(path, "w");
  if (f == NULL) return 0;
  fputs("Optical_Engine_SN: TEST\nSystem_Parameter_Version: TBD\n", f);
  return fclose(f) == 0;
}

/* Runs in the child: loads the library and makes the case's calls. */
static int RunCase(const Case* c, const char* root) {
  if (c->rootSuffix != NULL && c->rootSuffix[0] != '\0' && !WriteCalibration(root)) return 89;
  if (c->driverVersion != NULL) {
    char file[600];
    snprintf(file, sizeof file, "%s/%s.version", g_base, c->rootSuffix);
    FILE* f = fopen(file, "w");
    if (f == NULL) return 90;
    fputs(c->driverVersion, f);
    fclose(f);
    setenv("ODONTEX_NVIDIA_VERSION_FILE", file, 1);
  } else {
    /* A missing file: no NVIDIA driver, whatever this machine has. */
    setenv("ODONTEX_NVIDIA_VERSION_FILE", "/nonexistent/nvidia-version", 1);
  }
  void* lib = dlopen(g_library, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) return 91;
  InitFn init = (InitFn)dlsym(lib, "KXInitialize");
  for (int i = 0; i < c->callCount; ++i) {
    int got = init(c->rootSuffix == NULL ? NULL : root, c->calls[i].version, c->calls[i].check);
    if (got != c->calls[i].expected) {
      fprintf(stderr, "%s: call %d returned %d, expected %d\n", c->name, i, got, c->calls[i].expected);
      return 1;
    }
  }
  /* The exports that are final without an engine behind them. */
  if (((IntFn)dlsym(lib, "KXEnableSoftTissueRemoveMode"))() != 1) return 2;
  /* The environment presets run once an engine has bound its parameter records; a
     version mismatch leaves the last engine (and its records) in place. */
  int bound = 0;
  for (int i = 0; i < c->callCount; ++i) {
    if (c->calls[i].expected == 1) bound = 1;
    else if (c->calls[i].expected != -11) bound = 0;
  }
  if (((IntArgFn)dlsym(lib, "KXSetCurrentScanEnv"))(3) != bound) return 3;
  if (((IntFn)dlsym(lib, "KXGetCurrentScanEnv"))() != 0) return 4;
  ((VoidFn)dlsym(lib, "KXDebugAPI_SaveAllPointCloudsToLocal"))();
  ((VoidFn)dlsym(lib, "KXEnableBiteAdjustment"))();
  ((VoidFn)dlsym(lib, "KXEnableAutoScanWarning"))();
  /* A catalog operation logs through the engine's log (on a catalog never scanned). */
  if (((IntArgFn)dlsym(lib, "KXClearCatalog"))(5) != 1) return 5;
  if (c->ending == 0) ((VoidFn)dlsym(lib, "KXRelease"))();
  if (c->ending == 2) {
    /* Keeps the OpenMP runtime mapped, so that a checked build can still name (and
       suppress) what it keeps from its load. */
    (void)dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (dlclose(lib) != 0) return 6;
  }
  return 0; /* exit (or the unload) drains the log */
}

static void CheckCase(const Case* c) {
  char root[4096];
  RootOf(c, root, sizeof root);
  fflush(NULL);
  pid_t pid = fork();
  if (pid == 0) exit(RunCase(c, root)); /* exit, not _exit: the log drains */
  int status = 0;
  waitpid(pid, &status, 0);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, "case '%s': child status %d", c->name,
        WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  char path[4200];
  char clean[4096];
  snprintf(clean, sizeof clean, "%s", root);
  size_t len = strlen(clean);
  if (len > 1 && clean[len - 1] == '/') clean[len - 1] = '\0';
  const char* sub[] = {"Log", "Cache", "Output"};
  for (int i = 0; i < 3; ++i) {
    snprintf(path, sizeof path, "%s/%s", clean, sub[i]);
    if (c->rootSuffix == NULL) break;
    CHECK(IsDir(path) == c->foldersMade, "case '%s': folder %s", c->name, sub[i]);
  }
  if (c->rootSuffix != NULL && c->rootSuffix[0] == '\0') {
    CHECK(!Exists(clean), "case '%s': a too long root was created", c->name);
  }
  if (!c->foldersMade) return;
  snprintf(path, sizeof path, "%s/Log/Algo.log", clean);
  char* log = ReadAll(path);
  CHECK(log != NULL, "case '%s': no log file", c->name);
  if (log == NULL) return;
  CHECK(strstr(log, "=====[NEW INSTANCE]=====") != NULL, "case '%s': no banner", c->name);
  CHECK(CountOf(log, "Initialize ") == c->initializeLines, "case '%s': %d Initialize lines", c->name,
        CountOf(log, "Initialize "));
  CHECK(strstr(log, "Clear 5 data done") != NULL, "case '%s': clear line missing", c->name);
  CHECK(strstr(log, "KXEnable") == NULL && strstr(log, "KXDebugAPI") == NULL && strstr(log, "KXGetCurrentScanEnv") == NULL,
        "case '%s': a final switch logged", c->name);
  CHECK((strstr(log, "Release Algorithm") != NULL) == (c->ending == 0), "case '%s': release line", c->name);
  if (strcmp(c->rootSuffix, "mismatch") == 0) {
    CHECK(CountOf(log, "Version Mismatch, expected ") == 3, "mismatch lines");
    CHECK(strstr(log, "Version Mismatch, expected (null) | actual 1.5") != NULL, "null version line");
    CHECK(strstr(log, "Version Mismatch, expected 1.50 | actual 1.5") != NULL, "1.50 line");
  }
  if (c->driverVersion != NULL && strstr(c->driverVersion, "527.40") != NULL) {
    CHECK(strstr(log, "GPU driver is not supported") != NULL, "driver line");
    CHECK(strstr(log, "Initialize Failed (-14)") != NULL, "failed line");
  }
  free(log);
}

/* ---- Symbols and the process's allocator ---------------------------------- */

/* The dynamic symbol table holds exactly the 58 functions and the one data export. */
static void CheckSymbolTable(void) {
  char cmd[1200];
  snprintf(cmd, sizeof cmd, "nm -D --defined-only '%s'", g_library);
  FILE* nm = popen(cmd, "r");
  CHECK(nm != NULL, "cannot run nm");
  if (nm == NULL) return;
  char line[512];
  int matched = 0, total = 0;
  while (fgets(line, sizeof line, nm) != NULL) {
    char address[64], kind[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, kind, name) != 3) continue;
    ++total;
    bool known = strcmp(name, "NvOptimusEnablementCuda") == 0;
    for (int i = 0; i < kExportCount && !known; ++i) known = strcmp(name, kExports[i]) == 0;
    CHECK(known, "unexpected exported symbol %s", name);
    if (known) ++matched;
  }
  CHECK(pclose(nm) == 0, "nm failed");
  CHECK(total == kExportCount + 1 && matched == total, "%d symbols, %d known", total, matched);
}

static void CheckExports(void) {
  void* lib = dlopen(g_library, RTLD_NOW | RTLD_LOCAL);
  CHECK(lib != NULL, "dlopen %s: %s", g_library, dlerror());
  if (lib == NULL) return;
  for (int i = 0; i < kExportCount; ++i) {
    CHECK(dlsym(lib, kExports[i]) != NULL, "missing export %s", kExports[i]);
  }
  const int* optimus = (const int*)dlsym(lib, "NvOptimusEnablementCuda");
  CHECK(optimus != NULL && *optimus == 1, "NvOptimusEnablementCuda");

  /* The library's heap is loaded, but malloc of this process stays the C library's. */
  Dl_info info;
  void* mallocAddress = dlsym(RTLD_DEFAULT, "malloc");
  CHECK(mallocAddress != NULL && dladdr(mallocAddress, &info) != 0, "dladdr(malloc)");
  if (mallocAddress != NULL && dladdr(mallocAddress, &info) != 0) {
    /* The C library's, or the sanitizer runtime that wraps it in a checked build. */
    CHECK(strstr(info.dli_fname, "mimalloc") == NULL &&
              (strstr(info.dli_fname, "libc.so") != NULL || strstr(info.dli_fname, "libasan") != NULL),
          "malloc comes from %s", info.dli_fname);
  }
  void* block = malloc(64);
  CHECK(block != NULL && dladdr((void*)&free, &info) != 0 && strstr(info.dli_fname, "mimalloc") == NULL,
        "free comes from %s", info.dli_fname);
  free(block);
  char* maps = ReadAll("/proc/self/maps");
  CHECK(maps != NULL && strstr(maps, "libmimalloc") != NULL, "the library's heap is not loaded");
  free(maps);

  /* Give-back calls accept what a host may pass: null and empty structures. */
  typedef void (*DeleteFn)(KXMesh*);
  typedef void (*FreeValuesFn)(KXPointValue*);
  ((DeleteFn)dlsym(lib, "KXDeleteSurface"))(NULL);
  ((FreeValuesFn)dlsym(lib, "KXFreePointValue"))(NULL);
  KXPointValue none = {0, (int*)&none, (float*)&none}; /* count 0: nothing is freed */
  ((FreeValuesFn)dlsym(lib, "KXFreePointValue"))(&none);
  /* Stays loaded: the cases ran before, in their own processes. */
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <libOdontex.so>\n", argv[0]);
    return 2;
  }
  g_library = argv[1];
  snprintf(g_base, sizeof g_base, "%s/odx-capi-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  if (mkdtemp(g_base) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  CheckSymbolTable();
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) CheckCase(&kCases[i]);
  CheckExports();
  if (g_failures == 0) {
    char cmd[600];
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", g_base);
    if (system(cmd) != 0) fprintf(stderr, "could not remove %s\n", g_base);
  }
  printf("%s: %d failure(s)\n", argv[0], g_failures);
  return g_failures == 0 ? 0 : 1;
}
