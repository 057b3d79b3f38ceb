#include "module/websvcs_agent/inventory_worker.h"

#include <new>

#include "module/websvcs_agent/lister_handler.h"
#include "module/websvcs_agent/searcher_handler.h"
#include "module/websvcs_agent/verifier_handler.h"

namespace velmoraxvn {

std::unique_ptr<IHandler> create_handler(const std::string& subtype, const std::string& type) {
  try {
    if (subtype == "inventory")
      return std::unique_ptr<IHandler>(new (std::nothrow) Lister_Handler(type));
    if (subtype == "search")
      return std::unique_ptr<IHandler>(new (std::nothrow) Searcher_Handler(type));
    if (subtype == "verify")
      return std::unique_ptr<IHandler>(new (std::nothrow) Verifier_Handler(type));
  } catch (const std::bad_alloc&) {
    // copying the type ran out of memory: no worker, like a failed allocation
  }
  return nullptr;
}

}  // namespace velmoraxvn
