/*
 * Supplies the Italian wording by three routes: table() prints lookupTexts as text for the
 * framework to parse, translate() swaps whole strings found in fixedTexts, and translateChoice()
 * rewrites buffer sizes by their pattern. Apart from these, inputProblem() judges only the flags
 * it is handed, while anyAudioDevice() asks the device manager and makes its types scan. No
 * function here keeps state of its own.
 */
#include "editor/StandaloneTexts.h"

namespace standalonetexts
{
const char* const settingsTitle = "Impostazioni audio";
const char* const settingsItem = "Impostazioni audio...";
// The same words stand in the "Mute audio input" row of fixedTexts, and inputProblem() quotes
// their beginning, so a change here has to be made in all three places.
const char* const muteToggle = "Disattiva l'ingresso (evita il ritorno)";
// Accented letters are written as UTF-8 bytes, so whoever makes a juce::String of this must decode
// it as UTF-8. A hex escape also swallows any hex digit that follows it; here a space ends it.
const char* const jackAbsent =
    "Kesso-Morvane EQ: il server JACK non \xc3\xa8 in funzione; si usano gli altri sistemi audio (ALSA).";
const char* const noDeviceMessage =
    "Non c'\xc3\xa8 nessuna scheda audio: collega un'interfaccia audio (o avvia il server audio) "
    "e riapri Opzioni > Impostazioni audio.";

namespace
{
// juce::String's plain char constructor expects ASCII, so text with accented bytes has to pass
// through the UTF-8 pointer.
juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

const char* const fixedTexts[][2] = {
    {"Options", "Opzioni"},
    {"Audio input is muted to avoid feedback loop",
     "Ingresso audio disattivato per evitare il ritorno: riattivalo in Impostazioni"},
    {"Settings...", "Impostazioni..."},
    {"Feedback Loop:", "Ritorno:"},
    {"Mute audio input", "Disattiva l'ingresso (evita il ritorno)"},
};

// The left column is the lookup key and must match the framework's English text to the letter,
// dots and colons included; that is why some texts appear both with and without "...". FLNM is a
// placeholder for the file name and has to survive in the translation.
const char* const lookupTexts[][2] = {
    {"Audio/MIDI Settings", "Impostazioni audio"},
    {"Audio/MIDI Settings...", "Impostazioni audio..."},
    {"Save current state", "Salva lo stato"},
    {"Save current state...", "Salva lo stato..."},
    {"Load a saved state", "Carica uno stato salvato"},
    {"Load a saved state...", "Carica uno stato salvato..."},
    {"Reset to default state", "Torna allo stato iniziale"},
    {"Error whilst saving", "Errore nel salvataggio"},
    {"Error whilst loading", "Errore nel caricamento"},
    {"Couldn't write to the specified file!", "Non riesco a scrivere il file scelto."},
    {"Couldn't read from the specified file!", "Non riesco a leggere il file scelto."},
    {"Audio device type:", "Tipo di dispositivo:"},
    {"Device:", "Dispositivo:"},
    {"Output:", "Uscita:"},
    {"Input:", "Ingresso:"},
    {"Active output channels:", "Canali d'uscita attivi:"},
    {"Active input channels:", "Canali d'ingresso attivi:"},
    {"(no audio output channels found)", "(nessun canale d'uscita)"},
    {"(no audio input channels found)", "(nessun canale d'ingresso)"},
    {"Sample rate:", "Frequenza di campionamento:"},
    {"Audio buffer size:", "Dimensione del buffer:"},
    {"Test", "Prova"},
    {"Plays a test tone", "Suona un tono di prova"},
    {"Control Panel", "Pannello di controllo"},
    {"Opens the device's own control panel", "Apre il pannello di controllo del dispositivo"},
    {"Reset Device", "Reimposta"},
    {"Resets the audio interface - sometimes needed after changing a device's properties in its custom "
     "control panel",
     "Reimposta l'interfaccia audio"},
    {"Show advanced settings...", "Altre impostazioni..."},
    {"Error when trying to open audio device!", "Errore nell'aprire il dispositivo audio."},
    {"Active MIDI inputs:", "Ingressi MIDI attivi:"},
    {"MIDI Output:", "Uscita MIDI:"},
    {"No MIDI inputs available", "Nessun ingresso MIDI"},
    {"none", "nessuno"},
    {"Cancel", "Annulla"},
    {"Save", "Salva"},
    {"Open", "Apri"},
    {"New Folder", "Nuova cartella"},
    {"Create New Folder", "Crea una nuova cartella"},
    {"Please enter the name for the folder", "Il nome della nuova cartella"},
    {"Create Folder", "Crea la cartella"},
    {"file:", "file:"},
    {"folder:", "cartella:"},
    {"File already exists", "Il file esiste gi\xc3\xa0"},
    {"There's already a file called: FLNM", "Esiste gi\xc3\xa0 un file chiamato FLNM"},
    {"Are you sure you want to overwrite it?", "Vuoi sostituirlo?"},
    {"Overwrite", "Sostituisci"},
};

// Quotes inside a text are escaped, since a bare one would end the entry early in the table.
juce::String quoted(const char* s)
{
    return "\"" + utf8(s).replace("\"", "\\\"") + "\"";
}
} // namespace

// Two header lines and a blank one come first, then one entry per line, such as "Device:" =
// "Dispositivo:".
juce::String table()
{
    juce::String t = "language: Italiano\ncountries: it\n\n";
    for (const auto& row : lookupTexts)
        t << quoted(row[0]) << " = " << quoted(row[1]) << "\n";
    return t;
}

juce::String translate(const juce::String& english)
{
    for (const auto& row : fixedTexts)
        if (english == row[0])
            return utf8(row[1]);
    return english;
}

juce::String translateChoice(const juce::String& english)
{
    // The buffer sizes: the number, the unit, then the time in brackets.
    const auto unit = english.fromFirstOccurrenceOf(" ", false, false);
    // "256 samples (5.8 ms)" splits into "256" and "samples (5.8 ms)", passes all three tests and
    // becomes "256 campioni (5.8 ms)". A text without a space leaves unit empty and fails the
    // second test, so it comes back as it was.
    if (english.upToFirstOccurrenceOf(" ", false, false).containsOnly("0123456789") &&
        unit.startsWith("samples (") && english.endsWithChar(')'))
        return english.replaceFirstOccurrenceOf(" samples (", " campioni (");
    return english;
}

// The order of the tests matters: only the first obstacle is reported, and without a device the
// channel and mute flags would point the user to the wrong setting.
juce::String inputProblem(bool hasDevice, bool hasInputChannels, bool muted)
{
    if (!hasDevice)
        return utf8("Nessuna scheda audio aperta: scegline una in Opzioni > Impostazioni audio, "
                    "poi premi di nuovo AUTO-CORREZIONE");
    if (!hasInputChannels)
        return utf8("Nessun canale d'ingresso attivo: attivane uno in Opzioni > Impostazioni audio, "
                    "poi premi di nuovo AUTO-CORREZIONE");
    if (muted)
        return utf8("L'ingresso audio \xc3\xa8 disattivato: togli \"Disattiva l'ingresso\" in Opzioni > "
                    "Impostazioni audio, poi premi di nuovo AUTO-CORREZIONE");
    return {};
}

bool anyAudioDevice(juce::AudioDeviceManager& dm)
{
    for (auto* type : dm.getAvailableDeviceTypes())
    {
        // JUCE requires a scan before a type's device names are read. The loop ends at the first
        // type that has an output (false) or an input (true), so the types after it are not
        // scanned.
        type->scanForDevices();
        if (type->getDeviceNames(false).size() > 0 || type->getDeviceNames(true).size() > 0)
            return true;
    }
    return false;
}
} // namespace standalonetexts
