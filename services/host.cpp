/*
 * Holds a non-owning pointer to the host; SetHost must run before CurrentHost is called.
 */
#include "services/host.h"

#include <cassert>

namespace nimbrel {

namespace {
Host* currentHost = nullptr;
}

void SetHost(Host& host) {
  currentHost = &host;
}

Host& CurrentHost() {
  assert(currentHost != nullptr && "SetHost comes before the show");
  return *currentHost;
}

}  // namespace nimbrel
