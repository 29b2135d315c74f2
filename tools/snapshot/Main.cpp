/*
 * Draws the editor into a PNG after putting a processor through a scripted session. main first
 * reads the whole command line, then the audio files, whose rate the processor is prepared with.
 * The saved state comes before the ID=value settings, so these override it, and the editor is
 * built on the finished processor. View settings, audio, timer steps and freezes follow in that
 * order, and the picture is taken last. Malformed arguments end with status 2 and unusable files
 * with 1, while unknown settings are only reported.
 */
#include "editor/EQEditor.h"
#include "editor/EditorSnapshot.h"
#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "processor/OutsideXml.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace
{
void usage(std::ostream& to)
{
    to << "kesso-snapshot: renders the Kesso-Morvane EQ editor to a PNG, without a display.\n"
          "\n"
          "Usage: kesso-snapshot --out FILE.png [--width PX] [--state FILE] [--wav FILE] [--ticks N]\n"
          "                      [ID=value ...] [@view=value ...]\n"
          "\n"
          "  --out FILE.png  the picture to write (an existing file is replaced)\n"
          "  --width PX      the picture's width in pixels, 100 to 4000 (default 1040, the\n"
          "                  editor's design size); the height keeps the editor's proportions\n"
          "  --state FILE    a saved state (XML text or the binary state blob) or a sound file\n"
          "                  (.kessosuono); anything else is refused\n"
          "  --wav FILE      a sound file played through the processor first, so the analyzer\n"
          "                  shows it\n"
          "  --sidechain FILE  a sound file played into the sidechain beside --wav (at its rate)\n"
          "  --ticks N       N more steps of the editor's 33 ms timer before the picture\n"
          "                  (meters and analyzer settle; default 0)\n"
          "  ID=value        a parameter in plain units, as kesso-render --set takes them:\n"
          "                  b1_on=1 b1_freq=120 (bands 1..8), or target=0..2; the analyzer's\n"
          "                  an_peaks=0..3 (held peaks: off, 1 s, 3 s, fixed), an_readout=0|1,\n"
          "                  an_side=0|1 (the sidechain's spectrum, with --sidechain)\n"
          "  --help          this text\n"
          "\n"
          "View settings (the display's state; bands here are counted from 0, so @sel=0\n"
          "is band 1 and @sel=7 band 8):\n"
          "  @sel=k          the selected band (-1: none)     @hover=k  the band under the mouse\n"
          "  @mask=bits      several selected bands, bit k for band k+1 (@mask=5: bands 1 and 3)\n"
          "  @range=dB       the display's level range        @analyzer=0..2  the analyzer mode\n"
          "  @status=text @progress=0..1 @message=text      the status line and hint texts\n"
          "  @listen=band:N|removed|detector (N counted 1..8)  @compare=1  listening state\n"
          "  @abview=1       the anti-bleed panel open\n"
          "  @freeze=1       the spectra frozen (after --wav and --ticks)\n"
          "  @pointer=x,y    the mouse resting there in the graph (its readout)\n"
          "  @suggest=detlo,dethi,zonelo,zonehi,thr[,lo,hi]   a learned anti-bleed in its panel\n"
          "                  (lo,hi: the bleed on the instrument's other side)\n"
          "  @refusal=text   that learned anti-bleed refused: why it cannot help\n"
          "\n"
          "Example: kesso-snapshot --out editor.png b1_on=1 b1_freq=200 b1_gain=-4 @sel=0\n"
          "Exit status: 0 written, 1 a file could not be read or written, 2 a malformed command line.\n";
}

// Returns the exit status, so main can report and leave in one statement.
int badCommandLine(const juce::String& why)
{
    std::cerr << "kesso-snapshot: " << why << "\n(kesso-snapshot --help lists the options)\n";
    return 2;
}

// A saved state (the host's binary blob or its XML text) or a sound file of the
// SUONI menu. Anything else is refused with the reason, so a wrong file is
// never mistaken for the default state.
juce::String loadState(EQProcessor& proc, const juce::File& file)
{
    // An empty return means the state was applied; any other text is the reason for the refusal,
    // and the processor has then not been touched. data starts as the file's bytes and is replaced
    // by a binary blob when the file turns out to be XML.
    juce::MemoryBlock data;
    if (!file.existsAsFile())
        return "no such file";
    if (!file.loadFileAsData(data) || data.getSize() == 0)
        return "the file is empty or cannot be read";
    // The tag is asked of the processor, so a saved state is recognised by the same name the
    // processor gives its own tree.
    const auto type = proc.apvts.state.getType().toString();
    // This text only serves to see whether the file begins with "<", so the first 1048576 bytes
    // are enough; the XML parser below gets all the data.
    const auto text =
        juce::String::createStringFromData(data.getData(), (int) juce::jmin<size_t>(data.getSize(), 1 << 20));
    if (text.trimStart().startsWithChar('<'))
    {
        juce::String why;
        auto xml = parseOutsideXml(data.getData(), data.getSize(), &why);
        if (xml == nullptr)
            return "its XML cannot be read: " + why;
        if (xml->getTagName().equalsIgnoreCase(kessopresets::rootTag))
        {
            // A sound file carries the blob as encoded text inside its root element. An empty
            // result is refused along with a failed decoding.
            juce::MemoryBlock blob;
            if (!kessopresets::decodeState(xml->getAllSubText().trim(), blob) || blob.getSize() == 0)
                return "it is a sound file whose content cannot be decoded";
            data = blob;
        }
        else if (xml->getTagName().equalsIgnoreCase(type))
        {
            // setStateInformation takes the framework's binary form, so a state given as XML text
            // is packed into it first.
            juce::MemoryBlock blob;
            juce::AudioProcessor::copyXmlToBinary(*xml, blob);
            data = blob;
        }
        else
            return "it is XML, but <" + xml->getTagName() + "> is neither a saved state nor a sound file";
    }
    // All accepted forms meet here as a binary blob. The tree must parse and have the processor's
    // tag before the blob is applied, which also turns away a sound file that holds another
    // plug-in's state.
    auto parsed = parseStateBlob(data.getData(), data.getSize());
    if (parsed == nullptr || !parsed->getTagName().equalsIgnoreCase(type))
        return "it is neither a saved state nor a sound file of Kesso-Morvane EQ";
    proc.setStateInformation(data.getData(), (int) data.getSize());
    return {};
}

// Reads from the start of the file. fs is written only on success, so the caller's default
// survives a failure.
bool loadAudio(const juce::File& file, juce::AudioBuffer<float>& audio, double& fs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    // At most two minutes are read: at 48 kHz that is 5760000 samples, and a longer file is cut
    // there. The limit also keeps the count within an int.
    const int n = (int) std::min(reader->lengthInSamples, (juce::int64)(reader->sampleRate * 120));
    audio.setSize((int) juce::jmax(1u, reader->numChannels), n);
    reader->read(&audio, 0, n, 0, true, true);
    fs = reader->sampleRate;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the processor, editor and image below need the
    // framework running for as long as they exist.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String out, stateFile, wavFile, sideFile;
    int width = EQEditor::designW, ticks = 0;
    juce::StringArray settings, views;
    // An option with a value moves i past it with ++i. Anything starting with "-" that is not
    // known ends as an error even if it contains "=", so "--gain=3" is not mistaken for a
    // parameter.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::String::fromUTF8(argv[i]);
        if (a == "--help" || a == "-h")
        {
            usage(std::cout);
            return 0;
        }
        // A new option with a value has to be listed here as well as handled below; this check is
        // what guarantees that argv[++i] is an argument.
        const bool takesValue = a == "--out" || a == "--width" || a == "--state" || a == "--wav" ||
                                a == "--ticks" || a == "--sidechain";
        if (takesValue && i + 1 >= argc)
            return badCommandLine(a + " needs a value");
        if (a == "--out")
            out = juce::String::fromUTF8(argv[++i]);
        else if (a == "--width" || a == "--ticks")
        {
            const juce::String v = juce::String::fromUTF8(argv[++i]).trim();
            // Digits only, so signs and decimals are refused; containsOnly accepts an empty text,
            // hence the separate test. Six digits at most, 999999, keep getIntValue well inside an
            // int.
            if (!v.containsOnly("0123456789") || v.isEmpty() || v.length() > 6)
                return badCommandLine(a + " takes a whole number, not \"" + v + "\"");
            const int n = v.getIntValue();
            if (a == "--width" && (n < 100 || n > 4000))
                return badCommandLine("--width is 100 to 4000 pixels, not " + v);
            (a == "--width" ? width : ticks) = n;
        }
        else if (a == "--state")
            stateFile = juce::String::fromUTF8(argv[++i]);
        else if (a == "--wav")
            wavFile = juce::String::fromUTF8(argv[++i]);
        else if (a == "--sidechain")
            sideFile = juce::String::fromUTF8(argv[++i]);
        else if (a.startsWith("@") && a.contains("="))
            views.add(a);
        else if (!a.startsWith("-") && a.contains("="))
            settings.add(a);
        else if (a.startsWith("-"))
            return badCommandLine("unknown option " + a);
        else
            return badCommandLine("\"" + a + "\" is neither an option, ID=value nor @view=value");
    }
    if (out.isEmpty())
        return badCommandLine("--out FILE.png is needed");

    juce::AudioBuffer<float> audio;
    // Used when there is no --wav; otherwise loadAudio replaces it with the file's own rate.
    double fs = 48000.0;
    if (wavFile.isNotEmpty() &&
        !loadAudio(juce::File::getCurrentWorkingDirectory().getChildFile(wavFile), audio, fs))
    {
        std::cerr << "cannot read sound file " << wavFile << "\n";
        return 1;
    }

    juce::AudioBuffer<float> sideAudio;
    double sideFs = fs;
    if (sideFile.isNotEmpty() &&
        !loadAudio(juce::File::getCurrentWorkingDirectory().getChildFile(sideFile), sideAudio, sideFs))
    {
        std::cerr << "cannot read sound file " << sideFile << "\n";
        return 1;
    }

    EQProcessor proc;
    // Input bus 1, the second one, becomes stereo for the sidechain. The layout has to be settled
    // before prepareToPlay, since buses are not to change while a processor is prepared.
    if (sideFile.isNotEmpty())
    {
        auto layout = proc.getBusesLayout();
        layout.getChannelSet(true, 1) = juce::AudioChannelSet::stereo();
        proc.setBusesLayout(layout);
    }
    // The 512 matches the block size given to feed below, so no block is larger than the one
    // announced here.
    proc.prepareToPlay(fs, 512);
    if (stateFile.isNotEmpty())
    {
        const auto why = loadState(proc, juce::File::getCurrentWorkingDirectory().getChildFile(stateFile));
        if (why.isNotEmpty())
        {
            std::cerr << "cannot use " << stateFile << " as --state: " << why << "\n";
            return 1;
        }
    }
    // A setting that cannot be applied is reported and skipped; it does not change the exit
    // status.
    for (auto& s : settings)
        if (!editorsnapshot::applySetting(proc, s))
            std::cerr << "kesso-snapshot: ignored " << s << " (no such parameter, or not a number)\n";

    auto editor = std::make_unique<EQEditor>(proc);
    // A freeze holds what the audio left on the display, so it comes after it.
    const auto applyViews = [&](bool freezes)
    {
        // The comparison puts each view setting in exactly one of the two passes: "@sel=0" runs
        // when freezes is false, "@freeze=1" when it is true. Its failure is therefore reported
        // once.
        for (auto& v : views)
            if (v.startsWith("@freeze") == freezes && !editorsnapshot::applyViewSetting(*editor, v))
                std::cerr << "kesso-snapshot: ignored " << v << " (no such view setting; see --help)\n";
    };
    applyViews(false);
    // The sidechain is played only along with --wav audio; given alone, it is loaded but not fed.
    if (audio.getNumSamples() > 0)
        editorsnapshot::feed(proc, *editor, audio, 512, sideFile.isNotEmpty() ? &sideAudio : nullptr);
    // Each step stands for 33 ms of the editor's timer, so --ticks 30 lets the display settle for
    // about a second.
    editorsnapshot::idle(*editor, ticks);
    applyViews(true);

    const auto image = editorsnapshot::render(*editor, width);
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(out);
    // FileOutputStream appends to a file that exists, so without this the new picture would follow
    // the old one's bytes.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        std::cerr << "cannot write " << out << "\n";
        return 1;
    }
    // The editor refers to the processor and must go first. On the early returns the declaration
    // order does the same.
    editor.reset();
    return 0;
}
