// The two settings A and B: switching, copying, and how they travel with the
// plug-in state and with sounds.

#include "support/EditorTestSupport.h"
#include "support/TempHome.h"

#include "presets/PresetFiles.h"
#include "processor/MatchReference.h"
#include "processor/OutsideXml.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace juce
{
// The framework's own message pump; the tests' binary has no modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace edtest;

namespace
{
// Run on the message thread to deliver whatever is queued. Passing true makes the call return
// false once the queue is empty, which ends the loop early; the cap of 200 stops a message that
// keeps reposting itself from hanging the test.
void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Normalised values in getParameters() order, so two snapshots can be compared index by index. The
// bypass is among them, which matters when a snapshot is taken before it is toggled.
std::vector<float> valuesOf(EQProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

// Reads the value in real units, such as 300 for a band at 300 Hz. JUCE gives a null pointer for
// an unknown id, so the id must exist.
float raw(EQProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// A setting unlike the defaults; k makes each one different.
void dial(EQProcessor& p, float k)
{
    // b1_freq ends up at 100 * k Hz, and the tests use it as the fingerprint of a setting: 300 Hz
    // means it was dialled with k = 3.
    setBand(p, 0, {{"on", 1}, {"type", 0}, {"freq", 100 * k}, {"gain", -2 * k}, {"q", 0.5f * k}});
    setBand(p, 3, {{"on", 1}, {"type", 2}, {"freq", 3000 + k}, {"gain", k}});
    setParam(p, "out", -k);
    setParam(p, "ab_thr", -10 - k);
    // These two live as properties of the state tree, not as parameters, so valuesOf() does not
    // see them and the tests check them separately. They wrap: k = 7 gives ab_inst 2 and target 1.
    p.apvts.state.setProperty("ab_inst", (int) k % 5, nullptr);
    p.apvts.state.setProperty("target", (int) k % 3, nullptr);
}

// The same bytes a host would be given when it saves its session.
juce::MemoryBlock stateOf(EQProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    return b;
}

// The XML must be well formed, because parseXML returns null on a syntax error and the result is
// dereferenced at once. Damage meant for a test has to sit in the names and values, not in the
// markup.
juce::MemoryBlock blobOf(const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), b);
    return b;
}

// p only supplies the parameter names for the failure text; the values all come from a and b. The
// size check guards the indexing, and a failure there leaves this helper but not the calling test.
void expectNear(const std::vector<float>& a, const std::vector<float>& b, EQProcessor& p, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], 1e-6f) << what << ": " << p.getParameters()[(int) i]->getName(64);
}
} // namespace

TEST(CompareSlots, SwitchingKeepsEachSettingAndLeavesTheBypassAlone)
{
    EQProcessor p;
    const auto fresh = valuesOf(p);
    dial(p, 3);
    // A was edited before B was ever chosen, so B must show the untouched start values and not a
    // copy of A.
    p.compareSlots.select(1);
    EXPECT_EQ(p.compareSlots.live(), 1);
    expectNear(valuesOf(p), fresh, p, "B starts as the instance started");

    dial(p, 5);
    // Set while B is live, so that the switch back to A would reveal a bypass stored per slot.
    setParam(p, "bypass", 1);
    const auto b = valuesOf(p);
    p.compareSlots.select(0);
    EXPECT_EQ(p.compareSlots.live(), 0);
    // From k = 3: 3 % 5 is 3 and 3 % 3 is 0.
    EXPECT_EQ((int) p.apvts.state["ab_inst"], 3);
    EXPECT_EQ((int) p.apvts.state["target"], 0);
    EXPECT_NEAR(raw(p, "b1_freq"), 300.0f, 1e-3f);
    EXPECT_NEAR(raw(p, "out"), -3.0f, 1e-6f);
    EXPECT_EQ(raw(p, "bypass"), 1.0f) << "the host's bypass is not part of a setting";

    p.compareSlots.select(1);
    // The snapshot was taken with the bypass on and the bypass is still on, so the comparison may
    // cover every parameter.
    expectNear(valuesOf(p), b, p, "back to B");
    // From k = 5: 5 % 5 is 0 and 5 % 3 is 2, so the properties follow the switch just as the
    // parameters do.
    EXPECT_EQ((int) p.apvts.state["ab_inst"], 0);
    EXPECT_EQ((int) p.apvts.state["target"], 2);

    // Choosing the live slot again changes nothing.
    const auto now = valuesOf(p);
    p.compareSlots.select(1);
    // Exact equality, without the tolerance used elsewhere: choosing the live slot must not
    // rewrite the values even with a rounding error.
    EXPECT_EQ(valuesOf(p), now);
}

TEST(CompareSlots, CopyingAIntoBWorksFromEitherSide)
{
    EQProcessor p;
    dial(p, 2);
    p.compareSlots.select(1);
    dial(p, 4);

    // With B live, A's values are written into it.
    p.compareSlots.copyAToB();
    // B stood at 400 Hz from k = 4; A's stored 200 Hz replaces it in the live parameters while B
    // stays the live slot.
    EXPECT_NEAR(raw(p, "b1_freq"), 200.0f, 1e-3f);
    EXPECT_EQ(p.compareSlots.live(), 1);
    const auto a = valuesOf(p);
    p.compareSlots.select(0);
    expectNear(valuesOf(p), a, p, "both slots now hold A");

    // With A live, B becomes a copy of the current setting.
    dial(p, 6);
    const auto a2 = valuesOf(p);
    p.compareSlots.copyAToB();
    // With A live the copy goes only into the stored slot, so the live values must be identical to
    // the last bit.
    EXPECT_EQ(valuesOf(p), a2) << "nothing live moves";
    p.compareSlots.select(1);
    expectNear(valuesOf(p), a2, p, "B a copy of A");
    EXPECT_NEAR(raw(p, "b1_freq"), 600.0f, 1e-3f);
}

TEST(CompareSlots, BothSlotsRoundTripThroughTheState)
{
    EQProcessor p;
    dial(p, 2);
    const auto a = valuesOf(p);
    p.compareSlots.select(1);
    dial(p, 7);
    const auto b = valuesOf(p);
    const auto blob = stateOf(p);

    EQProcessor q;
    q.setStateInformation(blob.getData(), (int) blob.getSize());
    // The saved state records which slot was live. A new instance starts on A, so a 1 here can
    // only come from the blob.
    EXPECT_EQ(q.compareSlots.live(), 1);
    expectNear(valuesOf(q), b, q, "live B");
    EXPECT_EQ((int) q.apvts.state["ab_inst"], 2);
    q.compareSlots.select(0);
    expectNear(valuesOf(q), a, q, "stored A");
    // Both settings give ab_inst 2 (7 % 5 and 2 % 5), so it is target that tells them apart: 2 for
    // A, where B has 7 % 3 = 1.
    EXPECT_EQ((int) q.apvts.state["ab_inst"], 2);
    EXPECT_EQ((int) q.apvts.state["target"], 2);

    // The slot data never stays in the live tree.
    EXPECT_FALSE(q.apvts.state.getChildWithName(CompareSlots::treeType).isValid());
}

TEST(CompareSlots, AnOldStateLoadsWithBothSlotsEqual)
{
    EQProcessor p;
    dial(p, 2);
    p.compareSlots.select(1);
    dial(p, 9); // a slot that the old state must replace

    // A state with no slot child and only three parameters, the shape that has to be accepted
    // without any slot data.
    const auto old =
        blobOf(R"(<KessoMorvaneEQ ab_inst="1"><PARAM id="b1_on" value="1"/>)"
               R"(<PARAM id="b1_freq" value="777"/><PARAM id="out" value="2.5"/></KessoMorvaneEQ>)");
    p.setStateInformation(old.getData(), (int) old.getSize());
    // B was live before the load. Without slot data the live index goes back to A, and the stored
    // slot is overwritten with the loaded values, so nothing of k = 2 or k = 9 survives.
    EXPECT_EQ(p.compareSlots.live(), 0);
    EXPECT_NEAR(raw(p, "b1_freq"), 777.0f, 0.01f);
    const auto live = valuesOf(p);
    EXPECT_EQ(p.compareSlots.other().values, live);
    EXPECT_EQ(p.compareSlots.other().abInst, 1);
    p.compareSlots.select(1);
    expectNear(valuesOf(p), live, p, "the other slot");

    // Sessions saved by the first release, as hosts keep them.
    const auto fixtures = juce::File(KESSO_TEST_DATA)
                              .getChildFile("fixtures")
                              .findChildFiles(juce::File::findFiles, false, "*.state");
    // A missing or empty folder yields no files, and the loop below would then pass without
    // checking anything.
    EXPECT_GE(fixtures.size(), 3);
    for (const auto& f : fixtures)
    {
        juce::MemoryBlock saved;
        ASSERT_TRUE(f.loadFileAsData(saved));
        EQProcessor r;
        dial(r, 4);
        // Leaves A dialled and B live beforehand, so that the live index of 0 and the equal slots
        // are proven to come from the load.
        r.compareSlots.select(1);
        r.setStateInformation(saved.getData(), (int) saved.getSize());
        EXPECT_EQ(r.compareSlots.live(), 0) << f.getFileName();
        EXPECT_EQ(r.compareSlots.other().values, valuesOf(r)) << f.getFileName();
        EXPECT_EQ(r.compareSlots.other().abInst, setting::property(r.apvts.state, setting::abInst, 4))
            << f.getFileName();
    }

    // Saved again, it carries the slots and still loads in a fresh instance.
    const auto again = stateOf(p);
    EQProcessor q;
    q.setStateInformation(again.getData(), (int) again.getSize());
    expectNear(valuesOf(q), live, q, "resaved");
}

TEST(CompareSlots, ASoundStoresOnlyTheLiveSettingAndLoadingOneKeepsTheOtherSlot)
{
    TempHome home;
    EQProcessor p;
    dial(p, 2);
    p.compareSlots.select(1);
    dial(p, 5);
    // Saved with B live, so the sound must hold k = 5 (500 Hz) and not A's 200 Hz.
    ASSERT_TRUE(kessopresets::save(p, "Kesso-Morvane EQ", "Solo B"));

    // The file holds a state without slots.
    auto doc = juce::parseXML(kessopresets::folderFor("Kesso-Morvane EQ").getChildFile("Solo B.kessosuono"));
    ASSERT_NE(doc, nullptr);
    juce::MemoryBlock blob;
    // The file carries the state as text in JUCE's own base64 form; surrounding whitespace is
    // trimmed before decoding.
    ASSERT_TRUE(blob.fromBase64Encoding(doc->getAllSubText().trim()));
    auto xml = parseStateBlob(blob.getData(), blob.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildByName(CompareSlots::treeType), nullptr);
    // The value attribute is in Hz, not normalised, hence 500 and a comparison in doubles.
    EXPECT_NEAR(xml->getChildByAttribute("id", "b1_freq")->getDoubleAttribute("value"), 500.0, 1e-3);

    // Loaded into A's slot of another instance, B there stays what it was.
    EQProcessor q;
    dial(q, 8);
    q.compareSlots.select(1);
    dial(q, 1);
    const auto qb = valuesOf(q);
    // Back to A, because a sound is loaded into whichever slot is live. A goes from 800 Hz to 500
    // Hz, while B should keep its 100 Hz.
    q.compareSlots.select(0);
    ASSERT_TRUE(kessopresets::load(q, "Kesso-Morvane EQ", "Solo B"));
    EXPECT_NEAR(raw(q, "b1_freq"), 500.0f, 1e-3f);
    EXPECT_EQ(q.compareSlots.live(), 0);
    q.compareSlots.select(1);
    expectNear(valuesOf(q), qb, q, "B untouched by the sound");
}

TEST(CompareSlots, DamagedSlotDataNeverCrashesAndKeepsTheLiveValues)
{
    // In turn: numbers out of range, a value that is not a number, an unknown id and a missing id;
    // then a live index that is text; then slot data nested in slot data.
    const char* const cases[] = {
        R"(<AB_SLOTS live="7" ab_inst="-3" target="99"><PARAM id="b1_freq" value="nan"/>)"
        R"(<PARAM id="b1_gain" value="1e30"/><PARAM id="nope" value="1"/><PARAM value="2"/></AB_SLOTS>)",
        R"(<AB_SLOTS live="x"/>)",
        R"(<AB_SLOTS><AB_SLOTS live="1"/></AB_SLOTS>)",
    };
    for (const char* slots : cases)
    {
        EQProcessor p;
        const auto blob = blobOf(juce::String(R"(<KessoMorvaneEQ><PARAM id="b1_freq" value="440"/>)") +
                                 slots + "</KessoMorvaneEQ>");
        p.setStateInformation(blob.getData(), (int) blob.getSize());
        // This value stands outside the slot element, so damage inside the slots must not cost the
        // user the live setting.
        EXPECT_NEAR(raw(p, "b1_freq"), 440.0f, 0.01f) << slots;
        EXPECT_TRUE(p.compareSlots.live() == 0 || p.compareSlots.live() == 1) << slots;
        const auto& o = p.compareSlots.other();
        // The first case asks for -3 and 99, so both indices have to be brought into range before
        // anything uses them.
        EXPECT_TRUE(o.abInst >= 0 && o.abInst <= 4 && o.target >= 0 && o.target <= matchref::targetIndex)
            << slots;
        // NaN fails both comparisons, so this catches it as well as a gain of 1e30 that was not
        // limited to the normalised range.
        for (float v : o.values)
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << slots;
        // The index counts in getParameters() order, so this check depends on the parameter
        // layout.
        EXPECT_EQ(o.values[(size_t) 2], valuesOf(p)[2])
            << slots << ": an unreadable value keeps the live one";
        // Switching writes the repaired slot into the live parameters, where a bad number kept in
        // storage would finally show.
        p.compareSlots.select(1 - p.compareSlots.live());
        for (auto* param : p.getParameters())
            EXPECT_TRUE(std::isfinite(param->getValue())) << slots;
    }
}

TEST(CompareSlots, ASwitchIsNoStepAndEachSettingUndoesOnlyItsOwnEdits)
{
    EQProcessor p;
    dial(p, 2);
    // Makes B equal to the setting just dialled. Without it B would still hold the start values,
    // and the 200 Hz expected after the first switch would be wrong.
    p.compareSlots.reset();
    EQEditor editor(p);
    auto& bar = editor.editBar;
    const juce::String cmd = ui::commandKeyName();
    EXPECT_EQ(bar.undoButton.getTooltip(), "Annulla (" + cmd + "+Z)");
    EXPECT_TRUE(bar.redoButton.getTooltip().startsWith("Ripeti (" + cmd + "+Maiusc+Z")) << "the shortcuts";
    EXPECT_TRUE(bar.aButton.getToggleState());
    // The scope is held in a local until the lambda returns, which gathers all of dial()'s writes
    // into a single undo step.
    const auto edit = [&](float k)
    {
        const auto step = p.history.scope("Prova");
        dial(p, k);
    };

    edit(3); // A at 300 Hz; B still holds 200 Hz
    // Runs the button's handler directly, with no mouse event.
    bar.bButton.onClick();
    EXPECT_TRUE(bar.bButton.getToggleState());
    EXPECT_FALSE(bar.aButton.getToggleState());
    EXPECT_NEAR(raw(p, "b1_freq"), 200.0f, 1e-3f);
    EXPECT_FALSE(p.history.canUndo()) << "the switch is no step and B has no edit of its own yet";
    edit(6); // B at 600 Hz

    bar.aButton.onClick();
    EXPECT_NEAR(raw(p, "b1_freq"), 300.0f, 1e-3f);
    // B was edited after A, yet this undo takes A from 300 Hz to 200 Hz: each slot has its own
    // history, which is swapped in with the slot.
    ASSERT_TRUE(p.history.undo()) << "A's own edit";
    EXPECT_NEAR(raw(p, "b1_freq"), 200.0f, 1e-3f);
    EXPECT_EQ(p.compareSlots.live(), 0) << "an undo never jumps to the other setting";
    EXPECT_FALSE(p.history.canUndo());

    bar.bButton.onClick();
    EXPECT_NEAR(raw(p, "b1_freq"), 600.0f, 1e-3f);
    ASSERT_TRUE(p.history.undo());
    EXPECT_NEAR(raw(p, "b1_freq"), 200.0f, 1e-3f);
    EXPECT_EQ(p.compareSlots.live(), 1);
    ASSERT_TRUE(p.history.redo());
    EXPECT_NEAR(raw(p, "b1_freq"), 600.0f, 1e-3f);

    // A->B is one step of A's history, and says what it did.
    bar.aButton.onClick();
    // A stands at 200 Hz after its undo and B at 600 Hz after its redo, so the copy visibly
    // changes B.
    bar.copyButton.onClick();
    editor.tick();
    EXPECT_EQ(editor.display.message, "A copiata in B");
    bar.bButton.onClick();
    EXPECT_NEAR(raw(p, "b1_freq"), 200.0f, 1e-3f) << "B is a copy of A";
    bar.aButton.onClick();
    ASSERT_TRUE(p.history.undo()) << "the copy";
    // A's edit was already undone earlier, so the copy was the only step left in its history.
    EXPECT_FALSE(p.history.canUndo());
    bar.bButton.onClick();
    // The undo was made with A live and still restored the stored slot: B went 600, 200, then 600
    // Hz again.
    EXPECT_NEAR(raw(p, "b1_freq"), 600.0f, 1e-3f) << "B as it was before the copy";
    editor.tick();
    EXPECT_TRUE(bar.bButton.getToggleState());
}

TEST(CompareSlots, AStateRestoredOnAHostThreadReachesTheSlotsOnTheMessageThread)
{
    EQProcessor p;
    dial(p, 2);
    p.compareSlots.select(1);
    dial(p, 7);
    const auto blob = stateOf(p);

    EQProcessor q;

    // A complete gesture records one undo step, so the history has something to lose when the
    // restore arrives.
    q.apvts.getParameter("out")->beginChangeGesture();
    q.apvts.getParameter("out")->setValueNotifyingHost(0.9f);
    q.apvts.getParameter("out")->endChangeGesture();
    ASSERT_TRUE(q.history.canUndo());

    // Joined at once, so the checks below never run beside the restore. What it posted to the
    // message thread still waits in the queue, since nothing has pumped it.
    std::thread host([&] { q.setStateInformation(blob.getData(), (int) blob.getSize()); });
    host.join();
    // Nothing of the message thread's own moved under it yet...
    EXPECT_EQ(q.compareSlots.live(), 0);
    EXPECT_TRUE(q.history.canUndo());
    // ...until its loop comes round.
    pumpMessages();
    EXPECT_EQ(q.compareSlots.live(), 1);
    EXPECT_FALSE(q.history.canUndo());
    q.compareSlots.select(0);
    EXPECT_NEAR(raw(q, "b1_freq"), 200.0f, 1e-3f);
}

// An LV2 host restores and deletes instances on a thread of its own while the
// plug-in's message thread keeps delivering: the slot and history updates a
// restore leaves behind must never run on a processor being torn down.
TEST(CompareSlots, AProcessorRestoredAndDeletedOnAHostThreadNeverMeetsItsOwnUpdates)
{
    EQProcessor donor;
    dial(donor, 3);
    // Makes the blob carry a live index of 1, the value each round looks for in the kept instance.
    donor.compareSlots.select(1);
    const auto blob = stateOf(donor);

    // An instance the host keeps, restored on the same thread right after
    // the deleted one: its own update must still arrive.
    EQProcessor kept;
    // Whether a delivery meets the teardown depends on timing, so the race is run many times.
    for (int round = 0; round < 60; ++round)
    {
        // Back to A each round; otherwise the 1 from the round before would hide an update that
        // got lost.
        kept.compareSlots.select(0);
        ASSERT_EQ(kept.compareSlots.live(), 0);
        std::atomic<bool> done{false};
        std::thread host(
            [&]
            {
                auto p = std::make_unique<EQProcessor>();
                p->setStateInformation(blob.getData(), (int) blob.getSize());
                // This is unique_ptr's reset: it destroys the processor on the host thread while
                // its update may still be queued or on its way.
                p.reset();
                kept.setStateInformation(blob.getData(), (int) blob.getSize());
                done = true;
            });
        // Joining here instead would stop the message loop, and the overlap between delivery and
        // teardown would never happen. The atomic flag lets the loop keep delivering until the
        // host has finished.
        while (!done)
            juce::dispatchNextMessageOnSystemQueue(true);
        host.join();
        // The kept instance's update may have been posted just before the flag was set, so the
        // queue is emptied before checking.
        pumpMessages();
        EXPECT_EQ(kept.compareSlots.live(), 1) << "round " << round;
        EXPECT_NEAR(raw(kept, "b1_freq"), raw(donor, "b1_freq"), 1e-3f) << "round " << round;
    }
}
