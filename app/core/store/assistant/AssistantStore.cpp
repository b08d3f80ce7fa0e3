#include "core/store/assistant/AssistantStore.h"

namespace ledgora {

AssistantStore::AssistantStore(AppStore &store)
    : m_store(store)
{
}

} // namespace ledgora
