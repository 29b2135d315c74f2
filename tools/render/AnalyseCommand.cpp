/*
 * Listens to one recording, prints the EQ bands suggested for it (towards a named target or a
 * reference recording) and, when asked, a learned anti-bleed, then stores the result as a sound.
 * Options and output names are checked before any audio is opened, so a mistake there costs no
 * listening. One processor runs through it all: it is configured, cleared of AUTO bands, used for
 * listening and finally written out. The count of free bands is settled before the suggestions are
 * made, because both the analysis and the writing are bound by it.
 */
#include "AnalyseCommand.h"

#include "AudioFiles.h"
#include "Capture.h"
#include "DrumReport.h"
#include "MatchReference.h"
#include "Messages.h"
#include "Setup.h"
#include "SoundSetup.h"

#include "analysis/Analyse.h"
#include "analysis/Notes.h"
#include "analysis/SpectrumCapture.h"
#include "presets/PresetFiles.h"
#include "processor/AutoBands.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/MatchReference.h"
#include "processor/ParameterLayout.h"
#include "processor/Params.h"

#include <cstdio>

namespace render
{
namespace
{
// The position in this list is the target number handed to keq::analyse and compared with
// matchref::targetIndex, so the order cannot change on its own.
const juce::StringArray targetNames{"Bilanciato", "Brillante", "Caldo", "Abbina"};

// An index outside the list is shown as its number instead of failing.
juce::String choiceText(const juce::StringArray& choices, int index)
{
    return index >= 0 && index < choices.size() ? choices[index] : juce::String(index);
}

// A UTF-8 text padded with spaces to width characters (printf counts bytes).
juce::String padded(const juce::String& text, int width)
{
    // Counts characters, not bytes: a note of 3 characters gets 5 spaces at width 8. A text longer
    // than the width is left whole.
    return text + juce::String::repeatedString(" ", juce::jmax(0, width - text.length()));
}

void printTable(const std::vector<keq::Suggestion>& list)
{
    // An AUTO band shapes both channels and follows its own detector, as written.
    const auto channels = choiceText(keq::chanChoices(), keq::channels::stereo);
    const auto trigger = choiceText(keq::trigChoices(), keq::trigger::own);
    std::printf("  %-10s %-26s %10s %-8s %9s %6s  %-8s %s\n", "label", "type", "frequency", "note", "gain",
                "Q", "channels", "dynamics");
    for (const auto& s : list)
    {
        auto type = choiceText(keq::typeChoices(), s.type);
        // Only a bell's row names its shape, after the type.
        if (s.type == keq::bandType::bell)
            type << " " << choiceText(keq::shapeChoices(), s.shape);
        const auto dyn = s.dyn ? "thr " + juce::String(s.thr, 1) + " dB, range " + juce::String(s.range, 1) +
                                     " dB, " + trigger
                               : juce::String("-");
        const auto note = padded(juce::String::fromUTF8(keq::noteText(s.freq).c_str()), 8);
        // The gain's 6 places and the 3 of " dB" fill the 9 columns of its heading; the note comes
        // padded already, so it has no width here.
        std::printf("  %-10s %-26s %10s %s %+6.1f dB %6.2f  %-8s %s\n", s.label.c_str(), type.toRawUTF8(),
                    keq::hzText((double) s.freq).toRawUTF8(), note.toRawUTF8(), (double) s.gain, (double) s.q,
                    channels.toRawUTF8(), dyn.toRawUTF8());
    }
}
} // namespace

// analyse --antibleed where gating cannot help: said, nothing written.
constexpr int cannotHelpStatus = 3;

// Returns 0 when the work is done, cannotHelpStatus when the anti-bleed is refused, and what
// fail() gives for every other stop. Warnings do not end the run.
int runAnalyse(const Options& o)
{
    juce::String error;
    if (!checkAllowed(o,
                      {"--target", "--free", "--sound", "--sound-file", "--state", "--set", "--write",
                       "--save", "--force", "--antibleed", "--sidechain", "--hits", "--reference",
                       "--write-anyway"},
                      error))
        return fail(error);
    if (o.inputs.size() != 1)
        return fail(o.inputs.isEmpty() ? "analyse needs an input file" : "analyse takes one input file");
    const bool matching = o.reference.isNotEmpty();
    // A reference without --target implies Abbina. Otherwise the name is looked up ignoring case,
    // so "caldo" gives 2 and an unknown name gives -1.
    const int target = matching && !o.given.contains("--target") ? matchref::targetIndex
                                                                 : targetNames.indexOf(o.target, true);
    if (target < 0)
        return fail("unknown target \"" + o.target + "\" (Bilanciato, Brillante, Caldo or Abbina)");
    // Abbina and --reference belong together: this refuses the target without a recording, and the
    // next test refuses a recording with another target.
    if (target == matchref::targetIndex && !matching)
        return fail("--target Abbina needs the recording to match: --reference REF");
    if (matching && target != matchref::targetIndex)
        return fail("--reference matches the track to a recording: it takes no --target " + o.target);
    const auto referenceFile = matching ? fileFromArgument(o.reference) : juce::File();

    const auto inFile = fileFromArgument(o.inputs[0]);
    juce::File writeFile;
    if (o.write.isNotEmpty())
    {
        writeFile = fileFromArgument(o.write);
        if (!writeFile.hasFileExtension(kessopresets::soundExtension))
            return fail("--write needs a file name ending in " + juce::String(kessopresets::soundExtension));
        // Ruled out apart from the check below, because --force lets an existing file through
        // there and would let the input be overwritten.
        if (sameFile(inFile, writeFile))
            return fail("the sound file " + writeFile.getFullPathName() + " is the input file");
        if (!checkOutputTarget(writeFile, o.force, error))
            return fail(error);
    }
    if (o.save.isNotEmpty())
    {
        // The checks use the name with the characters a file name cannot hold taken out, so a name
        // that has nothing left is refused.
        const auto legal = juce::File::createLegalFileName(o.save);
        const auto existing = kessopresets::soundFile(pluginName, legal);
        if (legal.trim().isEmpty() || existing == juce::File())
            return fail("\"" + o.save + "\" cannot be a sound name");
        if (existing.exists() && !o.force)
            return fail("the sound \"" + legal + "\" already exists (use --force to replace it)");
    }

    auto reader = openAudio(inFile, error);
    if (reader == nullptr)
        return fail(error);
    std::unique_ptr<juce::AudioFormatReader> scReader;
    // An option that only the anti-bleed uses is refused without it, so that it is not silently
    // ignored.
    if (o.writeAnyway && !o.antibleed)
        return fail("--write-anyway is used by analyse only with --antibleed");
    if (o.sidechain.isNotEmpty())
    {
        if (!o.antibleed)
            return fail("--sidechain is used by analyse only with --antibleed");
        const auto scFile = fileFromArgument(o.sidechain);
        // As render takes it: the anti-bleed's sidechain is mono or stereo.
        scReader = openSidechain(scFile, error);
        if (scReader == nullptr)
            return fail(error);
        if (scReader->lengthInSamples < reader->lengthInSamples)
            warn("the sidechain " + scFile.getFileName() + " lasts " +
                 juce::String((double) scReader->lengthInSamples / scReader->sampleRate, 2) +
                 " s of the track's " +
                 juce::String((double) reader->lengthInSamples / reader->sampleRate, 2) +
                 " s: after its end the hits are found in the track alone");
        // Two entries are enough because openSidechain refuses more than two channels. With a mono
        // file the second stays an empty range at zero, which counts as silent, so the first
        // channel alone decides.
        juce::Range<float> levels[2];
        scReader->readMaxLevels(0, scReader->lengthInSamples, levels, (int) scReader->numChannels);
        const auto silent = [](juce::Range<float> r) { return r.getStart() == 0.0f && r.getEnd() == 0.0f; };
        if (silent(levels[0]) && silent(levels[1]))
        {
            warn("the sidechain " + scFile.getFileName() +
                 " is silent: the anti-bleed is learned from the track alone (check that it is the right "
                 "file)");
            // Without a reader, the listening below works from the track alone, as it does when no
            // sidechain is given.
            scReader.reset();
        }
    }

    EQProcessor proc;
    if (!configureProcessor(proc, o, error))
        return fail(error);
    Params params(proc);
    // Comes before countFree, so that the count is taken after the starting sound's AUTO bands
    // have been cleared.
    autobands::clearAutoBands(params);

    int nFree = autobands::countFree(params);
    // A negative number means --free was not given, while 0 is a real request for no bands. With 5
    // bands free, --free 8 warns and stays at 5, and --free 2 gives 2.
    if (o.freeBands >= 0)
    {
        if (o.freeBands > nFree)
            warn("only " + juce::String(nFree) + " bands are free in the starting sound");
        nFree = std::min(nFree, o.freeBands);
    }

    const auto capture = captureForListen(*reader, proc);
    if (capture.readFailed)
        return fail("reading " + inFile.getFileName() + " failed");
    const double fileSec = (double) reader->lengthInSamples / reader->sampleRate;
    const auto seconds = [](double s) { return juce::String(s, s < 1.0 ? 2 : 1) + " s"; };
    // Tested before the frame count: a file shorter than one frame would otherwise be reported as
    // too quiet.
    if (reader->lengthInSamples < (juce::int64) keq::captureSize)
        return fail(inFile.getFileName() + " is " + seconds(fileSec) + " long; the analysis needs at least " +
                    juce::String((int) keq::captureSize) + " samples (" +
                    seconds((double) keq::captureSize / reader->sampleRate) + " here): nothing to listen to");
    if (capture.frames == 0)
        return fail("no part of " + inFile.getFileName() + " is above -55 dB: nothing to listen to");
    // Frames start every captureHop samples and each counts one hop, so a file
    // of exactly the listening time counts a frame's length short of it.
    const double frameSec = (double) keq::captureSize / reader->sampleRate;
    // The small allowance absorbs rounding in the division, so a file of exactly the listening
    // time is not called short. A short file gets only this warning, not the one about quiet parts
    // as well.
    if (fileSec + 1.0e-9 < listenSeconds)
        warn(inFile.getFileName() + " is " + seconds(fileSec) + " long; the editor listens for " +
             juce::String(listenSeconds, 0) + " s, so the average rests on less sound");
    else if (capture.capturedSec + frameSec < listenSeconds)
        warn("only " + seconds(capture.capturedSec) + " of " + inFile.getFileName() +
             " is above -55 dB; the editor listens for " + juce::String(listenSeconds, 0) + " s of sound");

    keq::DrumListen drums;
    // Uses the parts the capture marked as heard, so it must follow the capture. The reader for
    // the sidechain may be null.
    if (!listenToFile(*reader, capture.heard, scReader.get(), proc, drums, error, capture.capturedSec))
        return fail(error);

    // The learned anti-bleed's other side takes a band before the AUTO bands do.
    const bool secondSide =
        o.antibleed && drums.proposal.valid && drums.proposal.second.valid && drums.proposal.refusal.empty();
    // Counted afresh, since nFree may already be lowered by --free and no longer tells how many
    // bands the sound has left.
    const int freeForSecond = secondSide ? autobands::countFree(params) : 0;
    // Keeps one band back for the other side. With 4 bands free, a request for 4 becomes 3, while
    // a request for 2 stays at 2; with 1 band free the AUTO bands get none.
    if (secondSide && freeForSecond > 0)
        nFree = std::max(0, std::min(nFree, freeForSecond - 1));

    Match match;
    if (matching && !matchReference(referenceFile, drums, reader->sampleRate, proc, nFree, match, error))
        return fail(error);
    // With no band free the plain analysis is skipped and the list stays empty.
    const auto list = matching    ? match.bands
                      : nFree > 0 ? keq::analyse(drums.analysisSpectrum(), reader->sampleRate, target, nFree)
                                  : std::vector<keq::Suggestion>();

    std::printf("%s: %.1f s captured in %d frames, target %s, %d free band(s), %s\n",
                inFile.getFileName().toRawUTF8(), capture.capturedSec, capture.frames,
                targetNames[target].toRawUTF8(), nFree,
                drums.clearHits ? "sui colpi" : "su tutta la traccia");
    if (matching)
        printMatch(match);
    // An empty list has two meanings, told apart by nFree: no band was free to use, or the sound
    // needs no change.
    if (list.empty())
        std::printf("  %s\n", nFree > 0 ? (matching ? autobands::matchedMessage : autobands::balancedMessage)
                                        : autobands::noFreeBandMessage);
    else
        printTable(list);
    if (o.hits)
        printHits(drums);
    if (o.antibleed)
    {
        // The suggestions are already printed by now, but failing here still keeps the sound from
        // being written.
        if (!drums.proposal.valid)
            return fail("only " + juce::String((int) drums.hits.size()) + " hits found in " +
                        inFile.getFileName() +
                        " (at least 4 are needed): no anti-bleed to learn, nothing written");
        printAntiBleed(drums);
        if (secondSide)
            std::printf("  %s\n",
                        secondSideText(drums.proposal, freeForSecond > 0 ? Params(proc).firstFree() : -1)
                            .toRawUTF8());
        // Nothing that cannot help is written without being asked for.
        if (!drums.proposal.refusal.empty() && !o.writeAnyway)
        {
            std::fprintf(stderr,
                         "kesso-render: %s: the anti-bleed cannot help here, nothing written "
                         "(--write-anyway writes the proposal all the same)\n",
                         inFile.getFileName().toRawUTF8());
            // Returned whether or not --write or --save was given, so the exit status alone
            // reports the refusal.
            return cannotHelpStatus;
        }
    }

    if (writeFile != juce::File() || o.save.isNotEmpty())
    {
        // Goes in before the AUTO bands, the order on which the band kept back above relies. The
        // other way round, the AUTO bands could fill its place.
        if (o.antibleed)
            applyLearnedAntiBleed(proc, drums.proposal);
        autobands::writeAutoBands(params, list, nFree);
        if (matching)
        {
            // The sound recalls what it was matched to, and aims there again.
            matchref::write(proc.apvts.state, {match.name, match.reference.curve, match.target});
            // Stored beside the match data, so the sound's target agrees with the curve it
            // carries.
            proc.apvts.state.setProperty("target", matchref::targetIndex, nullptr);
        }
        if (writeFile != juce::File())
        {
            if (!writeSoundFile(proc, writeFile, error))
                return fail(error);
            std::printf("written %s\n", writeFile.getFullPathName().toRawUTF8());
        }
        // --write and --save can be used together. The file is written first and stays in place if
        // the saving fails.
        if (o.save.isNotEmpty())
        {
            if (!kessopresets::save(proc, pluginName, o.save))
                return fail("the sound \"" + o.save + "\" could not be saved in " +
                            kessopresets::folderFor(pluginName).getFullPathName() + ": " +
                            whyFolderIsNotWritable(kessopresets::folderFor(pluginName)));
            std::printf("saved as the sound \"%s\"\n", juce::File::createLegalFileName(o.save).toRawUTF8());
        }
    }
    return 0;
}
} // namespace render
