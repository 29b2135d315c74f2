/*
 * Records edits as differences between two snapshots and plays them back. The outermost begin() or
 * the first gesture calls open(), which keeps a snapshot in `before`; when the last of them ends,
 * close() takes a second one, builds a Step with Step::between() and files it with the live slot's
 * UndoManager. Undo and redo come back through the Step to apply(), which writes one side of it
 * into the parameters, tree properties, generators and compare slots. While `applying` is set,
 * begin(), end() and the gesture callback return at once, so playing a step back records nothing.
 */
#include "EditHistory.h"
#include "EQProcessor.h"
#include "Params.h"

#include <optional>

#include <algorithm>

// What one action changed: the parameters, the tree properties and the A/B
// slots, each with its value before and after.
class EditHistory::Step : public juce::UndoableAction
{
  public:
    // index counts into the processor's parameter list; the values are normalised, as apply()
    // passes them to Params::writeNormalised().
    struct Change
    {
        int index;
        float before, after;
    };
    struct Pair
    {
        bool changed = false;
        int before = 0, after = 0;
    };
    // A void before or after means the property was absent on that side, and apply() then removes
    // it instead of storing an empty value.
    struct Prop
    {
        bool changed = false;
        juce::var before, after;
    };
    // A band's harmonic generator, put back with the step when the step
    // changed it or switched the band's saturation (which, switched on,
    // would take the clean one whatever the setting had).
    struct Generator
    {
        bool touched = false;
        int before = 0, after = 0;
    };

    Step(EditHistory& h, const juce::String& mergeKey) : owner(h), key(mergeKey) {}

    static std::unique_ptr<Step> between(EditHistory& h, const juce::String& key, const Snapshot& b,
                                         const Snapshot& a)
    {
        auto s = std::make_unique<Step>(h, key);
        // Stops at the shorter list, so both reads stay in range.
        const size_t n = std::min(b.live.values.size(), a.live.values.size());
        for (size_t i = 0; i < n; ++i)
            if (b.live.values[i] != a.live.values[i])
                s->params.push_back({(int) i, b.live.values[i], a.live.values[i]});
        for (size_t k = 0; k < s->props.size(); ++k)
            s->props[k] = {!sameProperty(b.props[k], a.props[k]), b.props[k], a.props[k]};
        for (size_t band = 0; band < s->gens.size(); ++band)
            s->gens[band] = {b.live.harmonics[band] != a.live.harmonics[band], b.live.harmonics[band],
                             a.live.harmonics[band]};
        // A saturation change marks the generator even when it is equal on both sides. Example:
        // switching off a folded band leaves folded before and after, but the undo switches
        // saturation on, HarmonicsChoice answers by taking clean, and only a touched entry makes
        // apply() put folded back.
        for (const auto& c : s->params)
            if (juce::isPositiveAndBelow(c.index, (int) h.satBandOf.size()) &&
                h.satBandOf[(size_t) c.index] >= 0)
                s->gens[(size_t) h.satBandOf[(size_t) c.index]].touched = true;
        s->compareLive = {b.compareLive != a.compareLive, b.compareLive, a.compareLive};
        s->compareChanged = s->compareLive.changed || b.compareOther != a.compareOther;
        // Both halves are filled even if only one changed, because slots.restore() takes the live
        // slot and the other setting together.
        if (s->compareChanged)
        {
            s->compareOtherBefore = b.compareOther;
            s->compareOtherAfter = a.compareOther;
            s->compareLive.before = b.compareLive;
            s->compareLive.after = a.compareLive;
        }
        return s;
    }

    // close() drops an empty step before it reaches the manager, so an action that changed nothing
    // adds no undo entry and leaves the redo steps standing.
    bool empty() const
    {
        return params.empty() && !compareChanged &&
               std::none_of(props.begin(), props.end(), [](const Prop& p) { return p.changed; }) &&
               std::none_of(gens.begin(), gens.end(), [](const Generator& g) { return g.touched; });
    }

    bool perform() override
    {
        // The first perform only files the step: its values are already in place.
        if (!filed)
        {
            filed = true;
            return true;
        }
        // Reached only when the manager redoes the step.
        owner.apply(*this, true);
        return true;
    }

    bool undo() override
    {
        owner.apply(*this, false);
        return true;
    }

    // With the managers built as (1, maxSteps), a second step already exceeds the unit limit, so
    // the number of transactions to keep, 256, decides when old ones go.
    int getSizeInUnits() override { return 1; }

    // Called by the manager when a step is performed without a new transaction. The result spans
    // both steps, with the earlier before and the later after, and belongs to the manager; null
    // keeps the two as separate actions. Steps without a key are not merged.
    juce::UndoableAction* createCoalescedAction(juce::UndoableAction* nextAction) override
    {
        auto* next = dynamic_cast<Step*>(nextAction);
        if (next == nullptr || key.isEmpty() || next->key != key)
            return nullptr;
        auto* m = new Step(owner, key);
        // The merged step is not performed when it is made, so its first perform() is already a
        // redo; left unfiled, that redo would do nothing.
        m->filed = true;
        m->params = params;
        for (const auto& c : next->params)
        {
            auto it = std::find_if(m->params.begin(), m->params.end(),
                                   [&](const Change& x) { return x.index == c.index; });
            // Example: 0.50 to 0.55 followed by 0.55 to 0.60 becomes 0.50 to 0.60. A parameter
            // only the later step moved is taken over whole.
            if (it == m->params.end())
                m->params.push_back(c);
            else
                it->after = c.after;
        }
        for (size_t k = 0; k < props.size(); ++k)
            m->props[k] = merged(props[k], next->props[k]);
        for (size_t band = 0; band < gens.size(); ++band)
        {
            // An untouched side has no say: if only the second step touched the band, both values
            // are the second's; if both did, before is the first's and after the second's.
            const Generator &first = gens[band], &second = next->gens[band];
            m->gens[band] = {first.touched || second.touched, first.touched ? first.before : second.before,
                             second.touched ? second.after : first.after};
        }
        m->compareChanged = compareChanged || next->compareChanged;
        if (m->compareChanged)
        {
            m->compareLive = {true, compareChanged ? compareLive.before : next->compareLive.before,
                              next->compareChanged ? next->compareLive.after : compareLive.after};
            m->compareOtherBefore = compareChanged ? compareOtherBefore : next->compareOtherBefore;
            m->compareOtherAfter = next->compareChanged ? next->compareOtherAfter : compareOtherAfter;
        }
        return m;
    }

    std::vector<Change> params;
    std::array<Prop, 4> props;
    std::array<Generator, keq::numBands> gens;
    Pair compareLive;
    bool compareChanged = false;
    SettingSnapshot compareOtherBefore, compareOtherAfter;

  private:
    // Values compare as text, so the number 1 and the text "1" count as equal. The isVoid() test
    // is needed because an absent property and one that reads as empty give the same text.
    static bool sameProperty(const juce::var& a, const juce::var& b)
    {
        return a.isVoid() == b.isVoid() && a.toString() == b.toString();
    }
    static Prop merged(const Prop& first, const Prop& second)
    {
        if (!first.changed)
            return second;
        if (!second.changed)
            return first;
        return {true, first.before, second.after};
    }

    EditHistory& owner;
    juce::String key;
    bool filed = false;
};

EditHistory::EditHistory(juce::AudioProcessorValueTreeState& s, CompareSlots& ab) : apvts(s), slots(ab)
{
    for (auto* p : apvts.processor.getParameters())
        p->addListener(this);
    // Both tables are sized once, so the parameters must all exist by now; an index beyond them is
    // ignored by the range checks.
    gestureOpen.assign((size_t) apvts.processor.getParameters().size(), 0);
    satBandOf.assign(gestureOpen.size(), -1);
    for (int b = 0; b < keq::numBands; ++b)
        if (auto* sat = apvts.getParameter(keq::bandParamId(b, keq::BandParam::sat)))
            if (juce::isPositiveAndBelow(sat->getParameterIndex(), (int) satBandOf.size()))
                satBandOf[(size_t) sat->getParameterIndex()] = b;
}

EditHistory::~EditHistory()
{
    // First, so that a queued clear() cannot arrive while the object is being taken down.
    cancelPendingUpdate();
    for (auto* p : apvts.processor.getParameters())
        p->removeListener(this);
}

EditHistory::Snapshot EditHistory::snapshot() const
{
    Snapshot s{setting::capture(apvts), {}, slots.live(), slots.other()};
    // A property the tree lacks reads as void, which is how its absence gets into the step.
    for (size_t k = 0; k < s.props.size(); ++k)
        s.props[k] = apvts.state[keptProperties()[k]];
    return s;
}

const std::array<juce::Identifier, 4>& EditHistory::keptProperties()
{
    static const std::array<juce::Identifier, 4> ids{setting::abInst, setting::target, setting::abSplit,
                                                     setting::abScRatio};
    return ids;
}

EditHistory::Scope EditHistory::scope(const juce::String& name, const juce::String& mergeKey)
{
    begin(name, mergeKey);
    return Scope(this);
}

// Only an idle history opens an action. A begin() during a held gesture joins that gesture's step,
// and its own name and key are dropped.
void EditHistory::begin(const juce::String& name, const juce::String& mergeKey)
{
    if (applying)
        return;
    if (idle())
        open(name, mergeKey);
    ++depth;
}

void EditHistory::end()
{
    if (applying || depth <= 0)
        return;
    // Whichever ends last, scope or gesture, closes the action: a scope that ends while a knob is
    // still held leaves the closing to parameterGestureChanged().
    if (--depth == 0 && gestures == 0)
        close();
}

void EditHistory::parameterGestureChanged(int index, bool starting)
{
    // Only the editor's own gestures make steps; a host or a wrapper that
    // reports one from another thread is ignored.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (applying || mm == nullptr || !mm->isThisTheMessageThread() ||
        !juce::isPositiveAndBelow(index, (int) gestureOpen.size()))
        return;
    auto& isOpen = gestureOpen[(size_t) index];
    if (starting)
    {
        if (isOpen)
            return;
        // A gesture begins before its first value is written, so this snapshot still holds the old
        // one. The key stays empty, so steps opened by a gesture are not merged.
        if (idle())
            open(apvts.processor.getParameters()[index]->getName(64), {});
        isOpen = 1;
        ++gestures;
    }
    else if (isOpen)
    {
        isOpen = 0;
        if (--gestures == 0 && depth == 0)
            close();
    }
}

// An end that still arrives later for one of these gestures finds its flag at 0 and is ignored, so
// the count cannot go below zero.
void EditHistory::endAllGestures()
{
    if (gestures == 0)
        return;
    std::fill(gestureOpen.begin(), gestureOpen.end(), 0);
    gestures = 0;
    if (depth == 0)
        close();
}

void EditHistory::open(const juce::String& name, const juce::String& key)
{
    before = snapshot();
    actionName = name;
    actionKey = key;
    openAction = true;
}

// Does nothing without an open action, which lets undo(), redo() and switchSlot() call it
// unconditionally.
void EditHistory::close()
{
    if (!openAction)
        return;
    openAction = false;
    auto step = Step::between(*this, actionKey, before, snapshot());
    if (step->empty())
        return;
    const double now = clock();
    // The time runs from the previous step, not from the first of the burst: notches 400 ms apart
    // all join one step however long they go on, while a gap of 500 ms starts a new one. After an
    // undo that left something to redo, nothing merges.
    const bool merge = actionKey.isNotEmpty() && actionKey == lastKey && now - lastTime < mergeMs &&
                       manager().canUndo() && !manager().canRedo();
    // Without a new transaction, perform() lands in the current one and the manager tries
    // createCoalescedAction() on the two steps.
    if (!merge)
        manager().beginNewTransaction(actionName);
    // The manager owns the step from here on.
    manager().perform(step.release());
    lastKey = actionKey;
    lastTime = now;
}

void EditHistory::apply(const Step& s, bool after)
{
    const juce::ScopedValueSetter<bool> guard(applying, true);
    // A step of several values (a generator and the saturation it goes
    // with among them) reaches the audio path whole, cross-faded.
    auto* eq = dynamic_cast<EQProcessor*>(&apvts.processor);
    const bool generators =
        std::any_of(s.gens.begin(), s.gens.end(), [](const auto& g) { return g.touched; });
    // Lives to the end of the function, so the generators and compare slots written further down
    // still fall inside the change.
    std::optional<EQProcessor::WholeChange> change;
    if ((s.params.size() > 1 || generators) && eq != nullptr)
        change.emplace(*eq);
    const auto& params = apvts.processor.getParameters();
    for (const auto& c : s.params)
        if (juce::isPositiveAndBelow(c.index, params.size()))
            Params::writeNormalised(*params[c.index], after ? c.after : c.before);
    // The null undo manager keeps these writes out of any history; the step is already their
    // record.
    const auto put = [this](const juce::Identifier& id, const juce::var& v)
    {
        if (v.isVoid())
            apvts.state.removeProperty(id, nullptr);
        else
            apvts.state.setProperty(id, v, nullptr);
    };
    for (size_t k = 0; k < s.props.size(); ++k)
        if (s.props[k].changed)
            put(keptProperties()[k], after ? s.props[k].after : s.props[k].before);
    // after the parameters, whose saturation switched on took the clean generator
    for (size_t b = 0; b < s.gens.size() && eq != nullptr; ++b)
        if (s.gens[b].touched)
            eq->harmonics.set((int) b, after ? s.gens[b].after : s.gens[b].before);
    if (s.compareChanged)
        slots.restore(after ? s.compareLive.after : s.compareLive.before,
                      after ? s.compareOtherAfter : s.compareOtherBefore);
}

bool EditHistory::undo()
{
    // An action still under way (a knob held down) is filed first, and what
    // follows it becomes a step of its own.
    const bool reopen = openAction;
    // reopen is read first because close() clears openAction. Example: a knob dragged from 0 to 3
    // and still held is filed as 0 to 3 and undone at once; the rest of the drag is then recorded
    // from 0.
    close();
    // The next edit must not merge into a step that is no longer the latest one.
    lastKey = {};
    const bool done = manager().undo();
    if (reopen)
        open(actionName, {});
    return done;
}

bool EditHistory::redo()
{
    const bool reopen = openAction;
    // If the action under way changed something, filing it discards the steps that could be
    // redone, and redo() then returns false.
    close();
    lastKey = {};
    const bool done = manager().redo();
    if (reopen)
        open(actionName, {});
    return done;
}

void EditHistory::switchSlot(int slot)
{
    // Whatever is under way belongs to the setting it was done in.
    const bool reopen = openAction;
    // Must come before select(): manager() follows slots.live(), so a later close would file the
    // step in the other setting's history.
    close();
    lastKey = {};
    {
        const juce::ScopedValueSetter<bool> guard(applying, true);
        slots.select(slot);
    }
    // The new snapshot is taken after the switch, so the difference between the two settings does
    // not end up in a step.
    if (reopen)
        open(actionName, {});
}

// Empties the histories of both slots, not just the live one. An open action goes on, but from a
// fresh snapshot, so it records only what follows.
void EditHistory::clear()
{
    for (auto& m : managers)
        m.clearUndoHistory();
    lastKey = {};
    if (openAction)
        before = snapshot();
}

void EditHistory::stateReplaced()
{
    // Without a message manager there is no thread to hand over to, and the call carries on
    // directly.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && !mm->isThisTheMessageThread())
    {
        triggerAsyncUpdate();
        return;
    }
    // Only an action the editor opened around the load makes it a step; a
    // gesture left open must not keep a host's state from clearing the history.
    if (depth > 0)
        return;
    clear();
}
