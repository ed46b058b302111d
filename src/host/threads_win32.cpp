// The workers' threads on Windows: CreateThread with the stack reserved at
// the program's size (the system gives a thread's stack back when it ends).
// A process has no limit of its address space here that the host could
// tell.
#include <windows.h>

#include <utility>

#include "host/threads.h"

namespace {

class Win32Thread : public HostThread {
 public:
  explicit Win32Thread(std::function<void()> work) : work_(std::move(work)) {}
  ~Win32Thread() override { Join(); }

  bool Start() {
    handle_ = CreateThread(nullptr, kThreadStackBytes, &Win32Thread::Run, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return handle_ != nullptr;
  }

  void Join() override {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  static DWORD WINAPI Run(LPVOID self) {
    static_cast<Win32Thread*>(self)->work_();
    return 0;
  }

  std::function<void()> work_;
  HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HostThread> StartThread(std::function<void()> work) {
  auto thread = std::make_unique<Win32Thread>(std::move(work));
  if (!thread->Start()) return nullptr;
  return thread;
}

int64_t AddressSpaceLeft() { return -1; }
