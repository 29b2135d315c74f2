/*
 * Lets the user pick a recording as the sound to match and turns the track's spectrum into
 * suggestions that approach it. choose opens the file dialog and hands the result to useReference,
 * which analyses the file and stores its curve in the processor's state tree. suggest later reads
 * that curve back, derives a target, stores it too and fits the suggestions to it. The state tree
 * is the shared source: the combo box texts come from a cached copy that is refreshed when the
 * tree changes.
 */
#include "editor/MatchChoice.h"

#include "analysis/Match.h"
#include "processor/SettingSnapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Text with accented letters has to come through here, because juce::String expects plain ASCII
// from a bare char pointer.
juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

// More than a listen ever hears: the rest of a long file is not read.
constexpr double maxSeconds = 60.0;

// Gives the parameter in its own units, not normalised to 0..1. The id must exist, since the
// pointer looked up is dereferenced directly.
double raw(EQProcessor& p, const char* id)
{
    return (double) p.apvts.getRawParameterValue(id)->load();
}
} // namespace

void MatchChoice::fillBox(juce::ComboBox& box)
{
    box.addItem("Abbina", abbinaId);
    box.addItem("Abbina a un file...", chooseId);
    refreshBox(box);
}

void MatchChoice::refreshBox(juce::ComboBox& box)
{
    const auto name = referenceName();
    // Matching can be picked only once there is a reference; choosing a file stays available.
    box.setItemEnabled(abbinaId, name.isNotEmpty());
    const auto tip =
        name.isNotEmpty()
            ? utf8("Il suono di riferimento per l'auto-correzione. Abbina: la traccia si avvicina a ") + name
            : juce::String("Il suono di riferimento per l'auto-correzione; Abbina a un file...: "
                           "una registrazione di batteria che ti piace");
    if (box.getTooltip() != tip)
        box.setTooltip(tip);
}

juce::String MatchChoice::referenceName()
{
    const auto* r = reference();
    return r == nullptr ? juce::String() : r->name.isNotEmpty() ? r->name : juce::String("riferimento");
}

// Reads the tree again only when something differs from the last look. Comparing the child detects
// its replacement or removal, comparing the three properties detects edits in place. The pointer
// refers to the cache, so a later call may change what it shows.
const matchref::Reference* MatchChoice::reference()
{
    const auto child = proc.apvts.state.getChildWithName(matchref::treeType);
    // Without seenAny, the first call on a state with no reference could match the initial values
    // and skip the read.
    const bool same = seenAny && child == seen &&
                      (!child.isValid() || (child["name"] == seenName && child["curve"] == seenCurve &&
                                            child["target"] == seenTarget));
    if (!same)
    {
        seenAny = true;
        seen = child;
        seenName = child["name"];
        seenCurve = child["curve"];
        seenTarget = child["target"];
        cachedOk = matchref::read(proc.apvts.state, cached);
    }
    return cachedOk ? &cached : nullptr;
}

void MatchChoice::choose(juce::Component& over, std::function<void(const juce::String&)> told)
{
    juce::ignoreUnused(over);
    // Held as a member because launchAsync returns at once and the dialog needs its chooser until
    // the callback has run.
    chooser = std::make_unique<juce::FileChooser>("Scegli la registrazione da abbinare", juce::File(),
                                                  "*.wav;*.aif;*.aiff;*.flac", true, false, &over);
    juce::Component::SafePointer<juce::Component> safe(&over);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this, safe, told](const juce::FileChooser& fc)
                         {
                             // The component may have been deleted while the dialog was open. A
                             // cancelled dialog gives an empty file and ends silently, without
                             // calling told.
                             if (safe == nullptr)
                                 return;
                             const auto file = fc.getResult();
                             if (file == juce::File())
                                 return;
                             const auto text = useReference(file);
                             if (told)
                                 told(text);
                         });
}

// Returns the message to show, for success and failure alike. Each failure returns before the
// state is touched, so an earlier reference survives a bad file.
juce::String MatchChoice::useReference(const juce::File& file)
{
    const auto name = file.getFileName();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 ||
        !(reader->sampleRate >= 1000.0 && reader->sampleRate <= 1.0e6))
        return name + " non si legge come registrazione (WAV, AIFF o FLAC)";

    // The minimum is taken in 64 bits before narrowing to int. At 48000 Hz the limit is 2,880,000
    // samples, and at the highest accepted rate 60,000,000, which still fits.
    const auto n =
        (int) std::min<juce::int64>(reader->lengthInSamples, (juce::int64)(maxSeconds * reader->sampleRate));
    const int channels = (int) std::min<unsigned>(reader->numChannels, 2);
    juce::AudioBuffer<float> buffer(channels, n);
    if (!reader->read(&buffer, 0, n, 0, true, channels > 1))
        return name + " non si legge fino in fondo";
    // The first two channels are averaged, so a sound equal in both keeps its level; further
    // channels are ignored.
    std::vector<float> mono((size_t) n);
    for (int i = 0; i < n; ++i)
        mono[(size_t) i] =
            channels > 1 ? 0.5f * (buffer.getSample(0, i) + buffer.getSample(1, i)) : buffer.getSample(0, i);

    const auto heard = keq::listenToReference(mono.data(), mono.size(), reader->sampleRate,
                                              raw(proc, "ab_detlo"), raw(proc, "ab_dethi"));
    if (heard.outcome == keq::ReferenceListen::silent)
        return utf8("Il riferimento ") + name +
               utf8(" \xc3\xa8 muto: scegli una registrazione della batteria");
    if (heard.outcome == keq::ReferenceListen::noHits)
        return utf8("Nel riferimento ") + name + " non ci sono colpi: scegli un colpo o una traccia di colpi";

    // Lives until the function returns, so both state changes below fall within it.
    const auto step = proc.history.scope("Abbina");
    matchref::write(proc.apvts.state, {name, heard.curve, {}});
    // Loading a file also selects matching as the target, with no second choice needed.
    setting::setProperty(proc.apvts.state, setting::target, matchref::targetIndex);
    return "Riferimento: " + name + ". Premi AUTO-CORREZIONE per abbinare la traccia";
}

juce::String MatchChoice::refusal() const
{
    // An empty string means the run may go ahead. It is refused only when matching is the selected
    // target and no reference is present.
    if ((int) proc.apvts.state.getProperty(setting::target, 0) != matchref::targetIndex ||
        matchref::present(proc.apvts.state))
        return {};
    return "Abbina: scegli prima il riferimento con \"Abbina a un file...\"";
}

std::vector<keq::Suggestion> MatchChoice::suggest(const std::vector<float>& spectrum, double sampleRate,
                                                  int nFree)
{
    matchref::Reference r;
    if (!matchref::read(proc.apvts.state, r))
        return {};
    const auto target = keq::matchTarget(keq::matchCurve(spectrum, sampleRate), r.curve);
    // Stored before the fit. A changed target also makes the next reference() call read the tree
    // again.
    matchref::writeTarget(proc.apvts.state, target);
    return keq::fitTarget(target, sampleRate, nFree);
}
