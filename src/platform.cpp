// Host selection: the real host of this system, or a substitute a test has
// installed.
#include "platform.h"

namespace {
// Not owned: nothing here deletes it, so a substitute must stay alive until SetHost replaces it.
Host* substitute = nullptr;
}  // namespace

Host& TheHost() { return substitute != nullptr ? *substitute : RealHost(); }

void SetHost(Host* host) { substitute = host; }

std::unique_ptr<Folder> OpenFolderAt(Host& host, const std::string& path, const FolderId& id) {
  return host.OpenFolder(FolderPlace{nullptr, path, id}, nullptr, nullptr);
}

namespace {
// One note per thread, so it must be read on the thread that did the open; a failure on another
// thread does not show here.
thread_local OpenFailure last_open_failure = OpenFailure::kNone;
}  // namespace

OpenFailure LastOpenFailure() { return last_open_failure; }
void ClearOpenFailure() { last_open_failure = OpenFailure::kNone; }
void NoteOpenFailure(OpenFailure failure) { last_open_failure = failure; }

const char* ResourceName(OpenFailure failure) {
  // Any value but kNoHandles gives the second text, so ask after LacksResources has said yes.
  return failure == OpenFailure::kNoHandles ? "open files" : "system resources";
}
