/*
 * Drives the processor and the editor from text settings and an audio buffer, with no user or
 * timer, and renders the result to an image. applySetting() changes what the processor holds,
 * while applyViewSetting() mostly sets the editor's display, panels and monitoring. feed() and
 * idle() then stand in for the host and the timer by calling processBlock() and tick() themselves,
 * and render() sizes the editor and takes the picture. Settings that rely on ticks to show must
 * therefore come before the ticks that follow.
 */
#include "editor/EditorSnapshot.h"

#include "editor/EQEditor.h"

namespace editorsnapshot
{
bool applySetting(EQProcessor& proc, const juce::String& setting)
{
    const auto id = setting.upToFirstOccurrenceOf("=", false, false).trim();
    const auto value = setting.fromFirstOccurrenceOf("=", false, false).trim();
    if (id.isEmpty() || !setting.contains("="))
        return false;
    if (id == "target" || id == "an_peaks" || id == "an_readout" || id == "an_side")
    {
        // These four are properties of the state tree, not parameters, so they need their own
        // path. The null undo manager keeps the write out of any undo record.
        proc.apvts.state.setProperty(juce::Identifier(id), value.getIntValue(), nullptr);
        return true;
    }
    auto* p = proc.apvts.getParameter(id);
    if (p == nullptr)
        return false;
    // The host interface takes normalised 0..1 values, so the plain units are converted through
    // the parameter's own range.
    p->setValueNotifyingHost(p->convertTo0to1(value.getFloatValue()));
    return true;
}

bool applyViewSetting(EQEditor& ed, const juce::String& setting)
{
    const auto id = setting.upToFirstOccurrenceOf("=", false, false).trim();
    // Not trimmed, so status and message texts keep their spaces. Without an "=" the value is
    // empty and numbers read as 0.
    const auto value = setting.fromFirstOccurrenceOf("=", false, false);
    auto& d = ed.display;
    if (id == "@hover")
        d.hover = value.getIntValue();
    else if (id == "@sel")
    {
        d.sel = value.getIntValue();
        // The mask has one bit per band: band 3 gives 8, and a negative selection gives an empty
        // mask.
        d.selMask = d.sel >= 0 ? 1u << d.sel : 0u;
        ed.bandPanel.setBand(d.sel);
    }
    else if (id == "@mask")
        d.selMask = (std::uint32_t) value.getIntValue();
    else if (id == "@range")
        d.dbRange = value.getFloatValue();
    else if (id == "@analyzer")
        ed.analyzerBox.setSelectedId(juce::jlimit(0, 2, value.getIntValue()) + 1, juce::sendNotificationSync);
    else if (id == "@freeze")
    {
        ed.analyzerControls.refresh();
        ed.analyzerControls.setFrozen(value.getIntValue() != 0);
    }
    else if (id == "@pointer")
    {
        // x,y in the display: the pointer resting over the graph
        const auto v = juce::StringArray::fromTokens(value, ",", "");
        if (v.size() != 2)
            return false;
        ed.analyzerControls.refresh();
        const juce::Point<float> p(v[0].getFloatValue(), v[1].getFloatValue());
        // A negative hit means that no band lies under the pointer; trackHover() is told so by its
        // second argument.
        d.hover = d.hit(p);
        d.trackHover(p, d.hover < 0);
    }
    else if (id == "@status")
        d.status = value;
    else if (id == "@progress")
        d.progress = value.getFloatValue();
    else if (id == "@message")
        d.message = value;
    else if (id == "@listen")
    {
        // band:N (1..8), removed or detector; the panels light up at the next tick
        const auto v = value.trim().toLowerCase();
        if (v.startsWith("band:"))
            ed.proc.monitoring.auditionBand(v.substring(5).getIntValue() - 1, true);
        else if (v == "removed")
            ed.proc.monitoring.monitorRemoved(true);
        else if (v == "detector")
            ed.proc.monitoring.monitorDetector(true);
        else
            return false;
        // Ticks at once, so that the panels show the new monitoring state without a timer.
        ed.tick();
    }
    else if (id == "@compare")
    {
        ed.proc.monitoring.setCompare(value.getIntValue() != 0);
        ed.tick();
    }
    else if (id == "@suggest")
    {
        // detlo,dethi,zonelo,zonehi,thr[,lo,hi]: a learned anti-bleed to show,
        // with the bleed on the other side from lo to hi.
        const auto v = juce::StringArray::fromTokens(value, ",", "");
        keq::AntiBleedProposal p;
        // Any other count of numbers leaves the proposal marked as not valid, and it is still
        // handed to the panel.
        p.valid = v.size() == 5 || v.size() == 7;
        if (p.valid)
        {
            p.detLo = v[0].getFloatValue();
            p.detHi = v[1].getFloatValue();
            p.zoneLo = v[2].getFloatValue();
            p.zoneHi = v[3].getFloatValue();
            p.thrDb = v[4].getFloatValue();
        }
        if (v.size() == 7)
            p.second = {true, v[5].getFloatValue(), v[6].getFloatValue(), p.rangeDb};
        ed.abPanel.setSuggestion(p);
    }
    else if (id == "@refusal")
    {
        // Why the learned anti-bleed cannot help, as the panel says it.
        auto p = ed.abPanel.suggestionShown();
        // Starts from the suggestion already shown, so an earlier @suggest keeps its figures and
        // only gains the refusal text.
        p.valid = true;
        p.refusal = value.toStdString();
        ed.abPanel.setSuggestion(p);
    }
    else if (id == "@abview")
    {
        // The silent toggle and the direct call run the click handler exactly once, even when the
        // button already had the wanted state.
        ed.abButton.setToggleState(value.getIntValue() != 0, juce::dontSendNotification);
        ed.abButton.onClick();
    }
    else
        return false;
    return true;
}

void feed(EQProcessor& proc, EQEditor& ed, const juce::AudioBuffer<float>& audio, int blockSize,
          const juce::AudioBuffer<float>* sidechain)
{
    // First channel of the sidechain bus (input bus 1) within the process block, or -1 when there
    // is no sidechain audio or the bus is off.
    const int sc = sidechain != nullptr && sidechain->getNumSamples() > 0 && proc.hasSidechainInput()
                       ? proc.getChannelIndexInProcessBlockBuffer(true, 1, 0)
                       : -1;
    // At least two, because the copy below writes channels 0 and 1 even for a mono input.
    const int channels = juce::jmax(2, proc.getTotalNumInputChannels());
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midi;
    const double fs = proc.getSampleRate() > 0.0 ? proc.getSampleRate() : 44100.0;
    const int perTick = (int) (fs * 0.033);
    int sinceTick = 0;
    for (int pos = 0; pos < audio.getNumSamples(); pos += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        // blockSize must be positive or the loop would not advance.
        const int n = juce::jmin(blockSize, audio.getNumSamples() - pos);
        block.setSize(channels, n, false, false, true);
        block.clear();
        // Mono audio goes to both channels, since the source index is capped at its last channel.
        for (int c = 0; c < 2; ++c)
            block.copyFrom(c, 0, audio, juce::jmin(c, audio.getNumChannels() - 1), pos, n);
        for (int c = 0; sc >= 0 && c < 2 && sc + c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample(sc + c, i,
                                sidechain->getSample(juce::jmin(c, sidechain->getNumChannels() - 1),
                                                     (pos + i) % sidechain->getNumSamples()));
        proc.processBlock(block, midi);
        sinceTick += n;
        if (sinceTick >= perTick)
        {
            // The excess is carried over so that rounding to blocks does not build up. At 44100 Hz
            // a tick is due every 1455 samples: three blocks of 512 make 1536, one tick fires and
            // 81 remain.
            sinceTick -= perTick;
            ed.tick();
        }
    }
}

void idle(EQEditor& ed, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        ed.tick();
}

juce::Image render(EQEditor& ed, int width)
{
    const int w = juce::jlimit(100, 4000, width);
    ed.setSize(w, juce::roundToInt(w * (double) EQEditor::designH / EQEditor::designW));
    // At scale 1 the image has exactly the editor's size in pixels.
    return ed.createComponentSnapshot(ed.getLocalBounds(), true, 1.0f);
}
} // namespace editorsnapshot
