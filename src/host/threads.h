// The threads the host starts for the workers, and the address space the
// process has left for them.
//
// A worker's thread gets a stack of the program's own size rather than the
// system's default (8 MB on Linux, taken whole from the address space): the
// workers run short loops over buffers of their own, and 256 of them then
// fit under a limit of the address space (`ulimit -v`) that the system's
// stacks would fill. A thread that ends gives its stack back to the system
// at once, so that ending threads makes room (the C library would keep it
// for a thread to come).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A thread started by StartThread; it runs until its work returns.
class HostThread {
 public:
  // Joins the thread unless Join() did.
  virtual ~HostThread() = default;
  // Waits for the thread to end and gives its stack back. Once, and never
  // from the thread itself.
  virtual void Join() = 0;
};

// The stack of every thread StartThread starts: 256 KB, four times that in
// a build with sanitizers, whose checks take more room a call.
#if defined(QUILLAN_SANITIZED)
constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;
#else
constexpr std::size_t kThreadStackBytes = std::size_t{256} << 10;
#endif

// Starts `work` on a new thread, with the signals this thread holds off held
// off there too; null when the system cannot start one now (no thread to
// spare, no room for its stack): that is no error.
std::unique_ptr<HostThread> StartThread(std::function<void()> work);

// The address space the process may still take, in bytes: its limit
// (`ulimit -v`) less what is taken now; -1 when there is no limit or the
// host cannot tell.
int64_t AddressSpaceLeft();
