#pragma once

namespace ledgora {

class AppStore;

// The AI assistant's calls: askAiAssistant, loadAiChatHistory, saveAiChatMessage and
// clearAiChatHistory belong here. The chat shown is the assistant section's own state; the store
// keeps no assistant state of its own.
class AssistantStore
{
public:
    explicit AssistantStore(AppStore &store);

    void clear() {}

private:
    [[maybe_unused]] AppStore &m_store;
};

} // namespace ledgora
