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
void usage()
{
    std::cout << "kesso-snapshot --out FILE.png [--width PX] [--state FILE] [--wav FILE] [--ticks N]\n"
                 "               [ID=value ...] [@view=value ...]\n"
                 "  ID=value   a parameter in plain units (b1_on=1 b1_freq=120) or target=0..2\n"
                 "  @hover=k @sel=k @mask=bits @range=dB @analyzer=0..2 @status=text @progress=x\n"
                 "  @message=text @abview=1 @listen=band:N|removed|detector @compare=1\n"
                 "             display and listening state\n"
                 "  @suggest=detlo,dethi,zonelo,zonehi,thr   a learned anti-bleed in its panel\n"
                 "  --state    a saved state (XML text or the binary state blob) or a sound file\n"
                 "             (.kessosuono); anything else is refused\n"
                 "  --wav      a sound file fed through the processor before the render\n";
}

// A saved state (the host's binary blob or its XML text) or a sound file of the
// SUONI menu. Anything else is refused with the reason, so a wrong file is
// never mistaken for the default state.
juce::String loadState(EQProcessor& proc, const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile())
        return "no such file";
    if (!file.loadFileAsData(data) || data.getSize() == 0)
        return "the file is empty or cannot be read";
    const auto type = proc.apvts.state.getType().toString();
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
            juce::MemoryBlock blob;
            if (!kessopresets::decodeState(xml->getAllSubText().trim(), blob) || blob.getSize() == 0)
                return "it is a sound file whose content cannot be decoded";
            data = blob;
        }
        else if (xml->getTagName().equalsIgnoreCase(type))
        {
            juce::MemoryBlock blob;
            juce::AudioProcessor::copyXmlToBinary(*xml, blob);
            data = blob;
        }
        else
            return "it is XML, but <" + xml->getTagName() + "> is neither a saved state nor a sound file";
    }
    auto parsed = parseStateBlob(data.getData(), data.getSize());
    if (parsed == nullptr || !parsed->getTagName().equalsIgnoreCase(type))
        return "it is neither a saved state nor a sound file of Kesso-Morvane EQ";
    proc.setStateInformation(data.getData(), (int) data.getSize());
    return {};
}

bool loadAudio(const juce::File& file, juce::AudioBuffer<float>& audio, double& fs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    const int n = (int) std::min(reader->lengthInSamples, (juce::int64)(reader->sampleRate * 120));
    audio.setSize((int) juce::jmax(1u, reader->numChannels), n);
    reader->read(&audio, 0, n, 0, true, true);
    fs = reader->sampleRate;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String out, stateFile, wavFile;
    int width = EQEditor::designW, ticks = 0;
    juce::StringArray settings, views;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::String::fromUTF8(argv[i]);
        const bool hasNext = i + 1 < argc;
        if (a == "--out" && hasNext)
            out = juce::String::fromUTF8(argv[++i]);
        else if (a == "--width" && hasNext)
            width = juce::String(argv[++i]).getIntValue();
        else if (a == "--state" && hasNext)
            stateFile = juce::String::fromUTF8(argv[++i]);
        else if (a == "--wav" && hasNext)
            wavFile = juce::String::fromUTF8(argv[++i]);
        else if (a == "--ticks" && hasNext)
            ticks = juce::String(argv[++i]).getIntValue();
        else if (a.startsWith("@"))
            views.add(a);
        else if (a.contains("="))
            settings.add(a);
        else
        {
            usage();
            return 2;
        }
    }
    if (out.isEmpty())
    {
        usage();
        return 2;
    }

    juce::AudioBuffer<float> audio;
    double fs = 48000.0;
    if (wavFile.isNotEmpty() &&
        !loadAudio(juce::File::getCurrentWorkingDirectory().getChildFile(wavFile), audio, fs))
    {
        std::cerr << "cannot read sound file " << wavFile << "\n";
        return 1;
    }

    EQProcessor proc;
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
    for (auto& s : settings)
        if (!editorsnapshot::applySetting(proc, s))
            std::cerr << "ignored setting " << s << "\n";

    auto editor = std::make_unique<EQEditor>(proc);
    for (auto& v : views)
        if (!editorsnapshot::applyViewSetting(*editor, v))
            std::cerr << "ignored view setting " << v << "\n";
    if (audio.getNumSamples() > 0)
        editorsnapshot::feed(proc, *editor, audio);
    editorsnapshot::idle(*editor, ticks);

    const auto image = editorsnapshot::render(*editor, width);
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(out);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        std::cerr << "cannot write " << out << "\n";
        return 1;
    }
    editor.reset();
    return 0;
}
