#pragma once

#include "CompareSlots.h"
#include "SettingSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// Undo and redo of the user's edits. It lives with the processor, so it
// outlasts the editor window, and it is never saved.
//
// A step is the difference between the setting before and after one user
// action. An action is either opened explicitly by the editor (a scope around
// everything one click or menu choice writes) or, for controls bound by the
// framework's attachments, implicitly by their change gestures: from the first
// gesture that begins to the last one that ends. Values that move without a
// gesture (host automation) are never recorded on their own.
//
// Each of the two A/B settings keeps its own history: switching between them
// is no step, and an undo only ever takes back what was done to the setting
// in front of the user.
//
// Message thread only.
class EditHistory : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
  public:
    static constexpr int maxSteps = 256;
    // Steps with the same merge key that follow each other closer than this
    // become one (a burst of wheel notches or key presses).
    static constexpr double mergeMs = 500.0;

    EditHistory(juce::AudioProcessorValueTreeState&, CompareSlots&);
    ~EditHistory() override;

    // Ends its action when it goes out of scope.
    class Scope
    {
      public:
        Scope() = default;
        explicit Scope(EditHistory* h) : history(h) {}
        Scope(Scope&& o) noexcept : history(o.history) { o.history = nullptr; }
        Scope& operator=(Scope&&) = delete;
        ~Scope()
        {
            if (history != nullptr)
                history->end();
        }

      private:
        EditHistory* history = nullptr;
    };

    // Opens an action; nested ones belong to the outermost.
    [[nodiscard]] Scope scope(const juce::String& name, const juce::String& mergeKey = {});
    void begin(const juce::String& name, const juce::String& mergeKey = {});
    void end();

    bool canUndo() const { return manager().canUndo(); }
    bool canRedo() const { return manager().canRedo(); }
    bool undo();
    bool redo();
    void clear();
    juce::String undoName() const { return manager().getUndoDescription(); }
    juce::String redoName() const { return manager().getRedoDescription(); }

    // Makes A (0) or B (1) live without a step: the history in front becomes
    // that setting's own.
    void switchSlot(int slot);

    // A state put in place from outside (by the host): the history no longer
    // describes how the setting came about and is cleared. Inside an action
    // (the editor loading a sound) it is recorded as part of that action instead.
    // From another thread (a host restoring a session) the clearing waits for
    // the message thread.
    void stateReplaced();
    // Drops a clearing stateReplaced() left for the message thread; with the
    // message thread held (or on it), none is then running or still to come.
    void cancelPendingClear() { cancelPendingUpdate(); }
    bool isRecording() const { return depth > 0 || gestures > 0; }

    // The editor is going: gestures it left open (a knob held while the window
    // closed) will never end, so what they changed is filed now.
    void endAllGestures();

    // Milliseconds, for the merge window; tests replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

  private:
    struct Snapshot
    {
        SettingSnapshot live;
        // The properties as they stand, absent ones included, so an undo
        // leaves the tree exactly as it was; in the order of keptProperties().
        std::array<juce::var, 4> props;
        int compareLive = 0;
        SettingSnapshot compareOther;
    };
    class Step;

    // The tree properties a step records: the instrument choice, the target
    // sound, the anti-bleed's zone split and its sidechain relation.
    static const std::array<juce::Identifier, 4>& keptProperties();
    Snapshot snapshot() const;
    // Puts back the before (or, to redo, the after) side of a step.
    void apply(const Step&, bool after);
    void open(const juce::String& name, const juce::String& key);
    void close();
    bool idle() const { return depth == 0 && gestures == 0; }

    void handleAsyncUpdate() override { clear(); }
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override;

    juce::AudioProcessorValueTreeState& apvts;
    CompareSlots& slots;
    // One history per A/B slot; the live slot's is the one in use.
    juce::UndoManager managers[2] = {juce::UndoManager(1, maxSteps), juce::UndoManager(1, maxSteps)};
    juce::UndoManager& manager() { return managers[slots.live() == 1 ? 1 : 0]; }
    const juce::UndoManager& manager() const { return managers[slots.live() == 1 ? 1 : 0]; }
    int depth = 0;                 // explicit actions open
    int gestures = 0;              // change gestures open
    std::vector<char> gestureOpen; // per parameter, so a repeated begin or end counts once
    std::vector<int> satBandOf;    // per parameter: the band whose saturation it switches, else -1
    bool applying = false;
    bool openAction = false;
    Snapshot before;
    juce::String actionName, actionKey;
    // The step on top of the history that the next one may merge into.
    juce::String lastKey;
    double lastTime = 0.0;
};
