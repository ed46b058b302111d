// Host selection: the real host of this system, or a substitute a test has
// installed.
#include "platform.h"

namespace {
Host* substitute = nullptr;
}  // namespace

Host& TheHost() { return substitute != nullptr ? *substitute : RealHost(); }

void SetHost(Host* host) { substitute = host; }

std::unique_ptr<Folder> OpenFolderAt(Host& host, const std::string& path, const FolderId& id) {
  return host.OpenFolder(FolderPlace{nullptr, path, id}, nullptr, nullptr);
}
