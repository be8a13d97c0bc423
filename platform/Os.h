#pragma once
// Operating-system services of the engine: files and folders, memory figures, CPU
// features, the GPU driver gate, thread names, environment, priority.
// Paths are std::filesystem paths: no length limit applies.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace os {

// Copies a regular file over the destination, atomically (a temporary file in the
// destination's folder, renamed over it), keeping the source's mode; a read-only
// destination is replaced too. False when the copy fails; nothing is left behind.
bool CopyFileTo(const std::filesystem::path& source, const std::filesystem::path& destination);
// True when a file or folder exists at the path.
bool FileExists(const std::filesystem::path& path);
// Creates the folder and its missing parents. True when the path is a folder
// afterwards; false for an empty path or when a file stands in the way.
bool CreateDirectories(const std::filesystem::path& folder);
// Removes the direct entries of the folder whose names match any pattern
// (ECMAScript, case-insensitive, matched anywhere in the name). A missing folder or a
// file path does nothing. Throws std::regex_error for a bad pattern before anything
// is removed, std::filesystem::filesystem_error when an entry cannot be removed.
void DeleteFiles(const std::filesystem::path& folder, const std::vector<std::string>& patterns);
// Appends the names of the folder's entries that match the wildcard pattern
// ('*', '?', '[...]', case-insensitive), skipping names that begin with '.'.
void ListFolder(const std::filesystem::path& folder, const std::string& pattern, std::vector<std::string>& names);

// Available physical memory in MiB; 65536 when it cannot be read.
std::int64_t GetAvailableMemoryInMB();
// Resident memory of this process in GiB; 0 (and an error line) when unreadable.
float GetMemoryUsageInGB();
// Private writable memory of this process (data and stack segments) in MiB, the
// nearest figure to committed private memory; 0 (and an error line) when unreadable.
double GetCommittedMemoryInMB();

// Bit 0: AVX or better, bit 1: AVX2 or better, bit 2: AVX-512F. The processor is
// read once, at the first use of any of these (thread-safe); DetectCpuFeatures reads
// it again.
void DetectCpuFeatures();
int CpuFeatures();
// Bit 0 of the feature bits, read at the first call and kept for the process.
bool HasAvx();
// Test seam: replaces the feature bits and what HasAvx reports from now on.
void OverrideCpuFeaturesForTesting(int bits);

// NVIDIA driver gate, evaluated once per process (see platform/NvidiaDriver.h).
bool IsGpuDriverSupported();

// Names the calling thread; names longer than 15 bytes are cut.
void SetThreadName(const std::string& name);
void SetEnvironment(const std::string& name, const std::string& value);
void Sleep(unsigned milliseconds);
// Raises the process priority (nice -5, failure ignored); the power plan has no
// counterpart here and is only logged.
void EnableHighPerformance();

}  // namespace os
