#pragma once

namespace quillmark {

// The one instance of a panel the application installed, for the code that cannot be handed it; tests install
// their own or none. A panel calls leaveShared from its destructor, so a destroyed panel is never handed out.
// Main thread only.
template <typename Panel> class SharedPanel {
public:
    // The instance the application installed.
    static Panel* shared() { return slot(); }
    static void setShared(Panel* panel) { slot() = panel; }

protected:
    static void leaveShared(const Panel* panel) {
        if (slot() == panel)
            slot() = nullptr;
    }

private:
    static Panel*& slot() {
        static Panel* instance = nullptr;
        return instance;
    }
};

} // namespace quillmark
