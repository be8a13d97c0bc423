/*
 * Runs OpenCLAccelerator against the machine's OpenCL runtime: programs are registered per task,
 * Init makes the context and queue and builds them, and the getters hand out the results or empty
 * handles. Registration has to come before Init, because a repeated Init builds nothing new. The
 * device chosen for a task decides whether a context can be made at all. The error names are
 * checked separately and need no device.
 */
#include "engine/imaging/gpu/OpenCLAccelerator.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

// Every test here runs on the machine's CPU runtime, admitted before the first
// distribution of this process.
const bool kAdmitted = setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0;

// Each complete source defines a kernel of its own name, so looking up a kernel tells which source
// was built.
constexpr const char* kGood = "__kernel void twice(__global float* v) { v[get_global_id(0)] *= 2.0f; }";
constexpr const char* kSecond = "__kernel void other(__global float* v) { v[get_global_id(0)] = 1.0f; }";
// Neither half compiles alone: the first lacks its closing brace, the second its header, and SCALE
// comes from the build options. The program exists only if both texts and the options reach the
// compiler.
constexpr const char* kHalfA = "__kernel void joined(__global float* v) {";
constexpr const char* kHalfB = " v[get_global_id(0)] = SCALE; }";
// The undeclared identifier is looked for in the log, which shows that the compiler's text was
// passed on.
constexpr const char* kBroken = "__kernel void broken(__global float* v) { v[0] = undeclared; }";

TEST(OpenCLAccelerator, InitBuildsTheRegisteredPrograms) {
  ASSERT_TRUE(kAdmitted);
  OpenCLAccelerator accelerator;
  EXPECT_FALSE(accelerator.GetCommandQueue(TaskType::ImageProcessing)());
  accelerator.RegisterProgram(TaskType::ImageProcessing, "Twice", {kGood}, nullptr);
  accelerator.RegisterProgram(TaskType::ImageProcessing, "Twice", {kSecond}, nullptr);  // the first stays
  accelerator.RegisterProgram(TaskType::ImageProcessing, "Joined", {kHalfA, kHalfB}, "-D SCALE=3.0f");
  accelerator.RegisterProgram(TaskType::ImageProcessing, "Broken", {kBroken}, nullptr);

  testing::LogCapture log;
  // Init succeeds although Broken does not build: a bad program costs only itself.
  ASSERT_TRUE(accelerator.Init(TaskType::ImageProcessing));
  EXPECT_EQ(log.Count("Opencl initialized failed"), 0);
  const cl::Context context = accelerator.GetContext(TaskType::ImageProcessing);
  EXPECT_TRUE(context());
  EXPECT_TRUE(accelerator.GetCommandQueue(TaskType::ImageProcessing)());
  EXPECT_EQ(accelerator.GetPlatform(TaskType::ImageProcessing).getInfo<CL_PLATFORM_NAME>(),
            "Portable Computing Language");

  const cl::Program twice = accelerator.GetProgram(TaskType::ImageProcessing, "Twice");
  ASSERT_TRUE(twice());
  // The kernel from the first source is there and the one from the second is not, so the repeated
  // name neither replaced nor extended the program.
  EXPECT_NO_THROW(cl::Kernel(twice, "twice"));
  EXPECT_THROW(cl::Kernel(twice, "other"), cl::Error);
  EXPECT_TRUE(accelerator.GetProgram(TaskType::ImageProcessing, "Joined")());
  // The program that does not compile is left out, with its build log.
  EXPECT_FALSE(accelerator.GetProgram(TaskType::ImageProcessing, "Broken")());
  EXPECT_EQ(log.Count("OpenCL program Broken not built : clBuildProgram (CL_BUILD_PROGRAM_FAILURE)"), 1);
  EXPECT_EQ(log.Count("undeclared"), 1);

  // A second Init keeps what the first made; later registrations are not built.
  accelerator.RegisterProgram(TaskType::ImageProcessing, "Late", {kSecond}, nullptr);
  log.Clear();
  EXPECT_TRUE(accelerator.Init(TaskType::ImageProcessing));
  EXPECT_TRUE(log.Lines().empty());
  // Comparing the raw handles shows that it is the same context object, not a new one like it.
  EXPECT_EQ(accelerator.GetContext(TaskType::ImageProcessing)(), context());
  EXPECT_FALSE(accelerator.GetProgram(TaskType::ImageProcessing, "Late")());
}

// A task assigned to the CPU has no OpenCL device, so Init fails at creating the context and
// leaves the queue empty.
TEST(OpenCLAccelerator, TaskWithoutDeviceFails) {
  ASSERT_TRUE(kAdmitted);
  OpenCLAccelerator accelerator;
  // One CPU device: only a device faster than 10 us would serve all three tasks.
  if (PlatformSelector::Instance().GetPlatformDevice(TaskType::PeaksDetecting).vendor != PlatformVendor::CPU)
    GTEST_SKIP() << "the device here serves every task";
  testing::LogCapture log;
  EXPECT_FALSE(accelerator.Init(TaskType::PeaksDetecting));
  EXPECT_EQ(log.Count("Opencl initialized failed : clCreateContext"), 1);
  EXPECT_FALSE(accelerator.GetCommandQueue(TaskType::PeaksDetecting)());
  EXPECT_FALSE(accelerator.GetCommandQueue(TaskType::MeshExtraction)());
  // No task type beyond the three.
  EXPECT_FALSE(accelerator.Init(static_cast<TaskType>(3)));
  EXPECT_FALSE(accelerator.GetContext(static_cast<TaskType>(3))());
}

// A positive 5 gives the name of -5. A gap in the codes such as -25 gets a name built from its
// number, while -71, just past the last named code -70, gives an empty text.
TEST(OpenCLAccelerator, ErrorNames) {
  EXPECT_EQ(OpenCLErrorName(-11), "CL_BUILD_PROGRAM_FAILURE");
  EXPECT_EQ(OpenCLErrorName(-25), "CL_UNDEFINED_ERROR_25");
  EXPECT_EQ(OpenCLErrorName(-71), "");
  EXPECT_EQ(OpenCLErrorName(5), "CL_OUT_OF_RESOURCES");
  // The smallest int, written as a difference because 2147483648 does not fit a 32-bit int. It has
  // no positive counterpart, so simply negating it would overflow.
  EXPECT_EQ(OpenCLErrorName(-2147483647 - 1), "");
  // Every name against the value the OpenCL headers give it.
#define ODX_CODE(name) {name, #name}
  // The macro pairs the number a name expands to with the name's spelling, since # takes its
  // argument unexpanded. A typing slip therefore cannot put a name beside another name's value.
  const std::pair<int, const char*> codes[] = {
      ODX_CODE(CL_SUCCESS), ODX_CODE(CL_DEVICE_NOT_FOUND), ODX_CODE(CL_DEVICE_NOT_AVAILABLE),
      ODX_CODE(CL_COMPILER_NOT_AVAILABLE), ODX_CODE(CL_MEM_OBJECT_ALLOCATION_FAILURE),
      ODX_CODE(CL_OUT_OF_RESOURCES), ODX_CODE(CL_OUT_OF_HOST_MEMORY), ODX_CODE(CL_PROFILING_INFO_NOT_AVAILABLE),
      ODX_CODE(CL_MEM_COPY_OVERLAP), ODX_CODE(CL_IMAGE_FORMAT_MISMATCH), ODX_CODE(CL_IMAGE_FORMAT_NOT_SUPPORTED),
      ODX_CODE(CL_BUILD_PROGRAM_FAILURE), ODX_CODE(CL_MAP_FAILURE), ODX_CODE(CL_MISALIGNED_SUB_BUFFER_OFFSET),
      ODX_CODE(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST), ODX_CODE(CL_COMPILE_PROGRAM_FAILURE),
      ODX_CODE(CL_LINKER_NOT_AVAILABLE), ODX_CODE(CL_LINK_PROGRAM_FAILURE), ODX_CODE(CL_DEVICE_PARTITION_FAILED),
      ODX_CODE(CL_KERNEL_ARG_INFO_NOT_AVAILABLE), ODX_CODE(CL_INVALID_VALUE), ODX_CODE(CL_INVALID_DEVICE_TYPE),
      ODX_CODE(CL_INVALID_PLATFORM), ODX_CODE(CL_INVALID_DEVICE), ODX_CODE(CL_INVALID_CONTEXT),
      ODX_CODE(CL_INVALID_QUEUE_PROPERTIES), ODX_CODE(CL_INVALID_COMMAND_QUEUE), ODX_CODE(CL_INVALID_HOST_PTR),
      ODX_CODE(CL_INVALID_MEM_OBJECT), ODX_CODE(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR),
      ODX_CODE(CL_INVALID_IMAGE_SIZE), ODX_CODE(CL_INVALID_SAMPLER), ODX_CODE(CL_INVALID_BINARY),
      ODX_CODE(CL_INVALID_BUILD_OPTIONS), ODX_CODE(CL_INVALID_PROGRAM), ODX_CODE(CL_INVALID_PROGRAM_EXECUTABLE),
      ODX_CODE(CL_INVALID_KERNEL_NAME), ODX_CODE(CL_INVALID_KERNEL_DEFINITION), ODX_CODE(CL_INVALID_KERNEL),
      ODX_CODE(CL_INVALID_ARG_INDEX), ODX_CODE(CL_INVALID_ARG_VALUE), ODX_CODE(CL_INVALID_ARG_SIZE),
      ODX_CODE(CL_INVALID_KERNEL_ARGS), ODX_CODE(CL_INVALID_WORK_DIMENSION), ODX_CODE(CL_INVALID_WORK_GROUP_SIZE),
      ODX_CODE(CL_INVALID_WORK_ITEM_SIZE), ODX_CODE(CL_INVALID_GLOBAL_OFFSET), ODX_CODE(CL_INVALID_EVENT_WAIT_LIST),
      ODX_CODE(CL_INVALID_EVENT), ODX_CODE(CL_INVALID_OPERATION), ODX_CODE(CL_INVALID_GL_OBJECT),
      ODX_CODE(CL_INVALID_BUFFER_SIZE), ODX_CODE(CL_INVALID_MIP_LEVEL), ODX_CODE(CL_INVALID_GLOBAL_WORK_SIZE),
      ODX_CODE(CL_INVALID_PROPERTY), ODX_CODE(CL_INVALID_IMAGE_DESCRIPTOR), ODX_CODE(CL_INVALID_COMPILER_OPTIONS),
      ODX_CODE(CL_INVALID_LINKER_OPTIONS), ODX_CODE(CL_INVALID_DEVICE_PARTITION_COUNT)};
#undef ODX_CODE
  for (const auto& [code, name] : codes) EXPECT_EQ(OpenCLErrorName(code), name) << code;
  // These two are given as numbers, so the check does not depend on the headers defining the
  // constants.
  EXPECT_EQ(OpenCLErrorName(-69), "CL_INVALID_PIPE_SIZE");
  EXPECT_EQ(OpenCLErrorName(-70), "CL_INVALID_DEVICE_QUEUE");
}

}  // namespace
}  // namespace quarra
