// A scripted OpenCL driver for the probe's tests. The real ICD loader picks it up
// through OCL_ICD_VENDORS and serves the platforms and GPU devices that the file named
// by FAKE_OPENCL_SCRIPT describes, one object a line, fields separated by tabs:
//
//   platform <version text>
//   gpu      <name> <vendor> <driver version>
//   cpu      <name>
//
// Devices belong to the platform above them. A field "!" makes its query fail.
#include <CL/cl.h>
#include <CL/cl_icd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The ICD loader takes the dispatch table from the first pointer in any handle, so dispatch has to
// stay the first member here and in _cl_device_id.
struct _cl_platform_id {
  cl_icd_dispatch* dispatch;
  std::string version;
  // Borrowed pointers in script order; g_devices owns the objects.
  std::vector<cl_device_id> devices;
};

struct _cl_device_id {
  cl_icd_dispatch* dispatch;
  cl_platform_id platform;
  cl_device_type type;
  std::string name;
  std::string vendor;
  std::string driver;
};

namespace {

// Only answer_text compares against this, so just text fields can be made to fail. As a device
// name it still leaves the device in the listing, and only the name query returns an error.
const char* const kFailing = "!";

// Each platform and device points here, so it needs static lifetime. Value initialisation leaves
// every entry null except the three that load_script sets.
cl_icd_dispatch g_dispatch{};
// Callers hold raw addresses of these objects as handles. The unique_ptr keeps an address fixed
// while the vector grows; storing the structs by value would move them.
std::vector<std::unique_ptr<_cl_platform_id>> g_platforms;
std::vector<std::unique_ptr<_cl_device_id>> g_devices;

// Keeps empty fields and returns at least one element: "gpu\t\tS" gives "gpu", "", "S", and an
// empty line gives one empty string. That is why load_script can read fields[0] without a check.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Serves both steps of an OpenCL query: with a null value only the size is reported, otherwise the
// data is copied too. A buffer that is too small fails before anything is written, size_ret
// included.
cl_int answer(const void* data, std::size_t size, std::size_t value_size, void* value, std::size_t* size_ret) {
  if (value != nullptr) {
    if (value_size < size) {
      return CL_INVALID_VALUE;
    }
    std::memcpy(value, data, size);
  }
  if (size_ret != nullptr) {
    *size_ret = size;
  }
  return CL_SUCCESS;
}

cl_int answer_text(const std::string& text, std::size_t value_size, void* value, std::size_t* size_ret) {
  if (text == kFailing) {
    return CL_INVALID_VALUE;
  }
  // The size counts the terminator, so "FAKE" needs a buffer of 5 bytes.
  return answer(text.c_str(), text.size() + 1, value_size, value, size_ret);
}

cl_int CL_API_CALL platform_info(cl_platform_id platform, cl_platform_info param, std::size_t value_size,
                                 void* value, std::size_t* size_ret) {
  switch (param) {
    case CL_PLATFORM_VERSION:
      // The version is the only platform text that comes from the script, so it is the only
      // platform query a script can make fail.
      return answer_text(platform->version, value_size, value, size_ret);
    case CL_PLATFORM_EXTENSIONS:
      return answer_text("cl_khr_icd", value_size, value, size_ret);
    case CL_PLATFORM_ICD_SUFFIX_KHR:
      return answer_text("FAKE", value_size, value, size_ret);
    case CL_PLATFORM_NAME:
      return answer_text("Scripted platform", value_size, value, size_ret);
    case CL_PLATFORM_VENDOR:
      return answer_text("Scripted", value_size, value, size_ret);
    case CL_PLATFORM_PROFILE:
      return answer_text("FULL_PROFILE", value_size, value, size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

// Counts and lists in one pass. The count covers all matches even when the array is shorter: with
// three matching devices and num_entries 2, two handles are written and num_devices becomes 3.
cl_int CL_API_CALL device_ids(cl_platform_id platform, cl_device_type type, cl_uint num_entries,
                              cl_device_id* devices, cl_uint* num_devices) {
  if (devices != nullptr && num_entries == 0) {
    return CL_INVALID_VALUE;
  }
  cl_uint found = 0;
  for (cl_device_id device : platform->devices) {
    // The type is a bit mask, so CL_DEVICE_TYPE_ALL matches both kinds of device, while
    // CL_DEVICE_TYPE_DEFAULT has a bit that neither kind carries and finds nothing.
    if ((device->type & type) != 0) {
      if (devices != nullptr && found < num_entries) {
        devices[found] = device;
      }
      ++found;
    }
  }
  // A platform without a match returns an error and leaves num_devices untouched, so a caller must
  // look at the result before the count.
  if (found == 0) {
    return CL_DEVICE_NOT_FOUND;
  }
  if (num_devices != nullptr) {
    *num_devices = found;
  }
  return CL_SUCCESS;
}

cl_int CL_API_CALL device_info(cl_device_id device, cl_device_info param, std::size_t value_size, void* value,
                               std::size_t* size_ret) {
  switch (param) {
    case CL_DEVICE_NAME:
      return answer_text(device->name, value_size, value, size_ret);
    case CL_DEVICE_VENDOR:
      return answer_text(device->vendor, value_size, value, size_ret);
    case CL_DRIVER_VERSION:
      return answer_text(device->driver, value_size, value, size_ret);
    case CL_DEVICE_TYPE:
      // Type and platform go out as raw values through answer, past the check for the failing
      // mark.
      return answer(&device->type, sizeof device->type, value_size, value, size_ret);
    case CL_DEVICE_PLATFORM:
      return answer(&device->platform, sizeof device->platform, value_size, value, size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

// Fills the dispatch table first, then builds the objects line by line. Without the variable, or
// with a file that cannot be opened, the platform list stays empty and the loader is told that
// there is no platform.
void load_script() {
  g_dispatch.clGetPlatformInfo = platform_info;
  g_dispatch.clGetDeviceIDs = device_ids;
  g_dispatch.clGetDeviceInfo = device_info;
  const char* path = std::getenv("FAKE_OPENCL_SCRIPT");
  if (path == nullptr) {
    return;
  }
  std::ifstream script(path);
  for (std::string line; std::getline(script, line);) {
    const auto fields = split_tabs(line);
    // A line with an unknown first word or too few fields is skipped without an error, and surplus
    // fields are ignored. A device line before the first platform is skipped too, since back()
    // needs an element.
    if (fields[0] == "platform" && fields.size() >= 2) {
      g_platforms.push_back(std::make_unique<_cl_platform_id>(_cl_platform_id{&g_dispatch, fields[1], {}}));
    } else if (!g_platforms.empty() && fields[0] == "gpu" && fields.size() >= 4) {
      g_devices.push_back(std::make_unique<_cl_device_id>(
          _cl_device_id{&g_dispatch, g_platforms.back().get(), CL_DEVICE_TYPE_GPU, fields[1], fields[2], fields[3]}));
      g_platforms.back()->devices.push_back(g_devices.back().get());
    } else if (!g_platforms.empty() && fields[0] == "cpu" && fields.size() >= 2) {
      // CPU lines carry just a name, so vendor and driver version get fixed texts.
      g_devices.push_back(std::make_unique<_cl_device_id>(
          _cl_device_id{&g_dispatch, g_platforms.back().get(), CL_DEVICE_TYPE_CPU, fields[1], "Scripted", "1.0"}));
      g_platforms.back()->devices.push_back(g_devices.back().get());
    }
  }
}

}  // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint num_entries, cl_platform_id* platforms,
                                                       cl_uint* num_platforms) {
  static std::once_flag loaded;
  // The script is read once per process, on the first call, so later changes to the file or the
  // variable have no effect. Handles given out earlier stay valid because the lists are not
  // touched again.
  std::call_once(loaded, load_script);
  if (platforms != nullptr && num_entries == 0) {
    return CL_INVALID_VALUE;
  }
  if (g_platforms.empty()) {
    return CL_PLATFORM_NOT_FOUND_KHR;
  }
  // A null array skips the loop, which leaves a pure count query. Otherwise the shorter of the
  // array and the list sets the limit.
  for (cl_uint i = 0; platforms != nullptr && i < num_entries && i < g_platforms.size(); ++i) {
    platforms[i] = g_platforms[i].get();
  }
  if (num_platforms != nullptr) {
    *num_platforms = static_cast<cl_uint>(g_platforms.size());
  }
  return CL_SUCCESS;
}

// The loader asks the driver's own exported entry, not the dispatch table, whether it
// speaks the ICD extension.
CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param,
                                                  std::size_t value_size, void* value, std::size_t* size_ret) {
  return platform_info(platform, param, value_size, value, size_ret);
}

// The loader looks up the platform entry by name through this function; any other name, or null,
// gives null.
CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddress(const char* name) {
  if (name != nullptr && std::strcmp(name, "clIcdGetPlatformIDsKHR") == 0) {
    return reinterpret_cast<void*>(&clIcdGetPlatformIDsKHR);
  }
  return nullptr;
}

}  // extern "C"
