/*
 * Pins the Italian wording that standalonetexts gives for fixed English texts, for buffer size
 * choices and for the reasons why audio input cannot arrive. Each case feeds one English text or
 * one set of conditions and compares the result. Several inputs must come back unchanged, which
 * keeps device names and sample rates out of the translation.
 */
#include "editor/StandaloneTexts.h"

#include <gtest/gtest.h>

TEST(StandaloneTexts, TheWindowsFixedEnglishTextsAreItalian)
{
    EXPECT_EQ(standalonetexts::translate("Options"), "Opzioni");
    EXPECT_TRUE(standalonetexts::translate("Audio input is muted to avoid feedback loop")
                    .startsWith("Ingresso audio"));
    EXPECT_EQ(standalonetexts::translate("Settings..."), "Impostazioni...");
    EXPECT_EQ(standalonetexts::translate("Kesso-Morvane EQ"), "Kesso-Morvane EQ"); // not one of them

    // The table parses in the framework's format and covers the settings dialog and the files.
    juce::LocalisedStrings table(standalonetexts::table(), false);
    // The language name comes from the table's header, so this match shows the header parsed as
    // well as the entries.
    EXPECT_EQ(table.getLanguageName(), "Italiano");
    EXPECT_EQ(table.translate("Audio/MIDI Settings"), "Impostazioni audio");
    EXPECT_EQ(table.translate("Sample rate:"), "Frequenza di campionamento:");
    EXPECT_EQ(table.translate("Save current state..."), "Salva lo stato...");
    // FLNM has to survive the translation as it stands. The accented letter is spelled as UTF-8
    // bytes, hence CharPointer_UTF8.
    EXPECT_EQ(table.translate("There's already a file called: FLNM"),
              juce::String(juce::CharPointer_UTF8("Esiste gi\xc3\xa0 un file chiamato FLNM")));
}

// The leading number marks a buffer size. Only the unit word changes; the digits and the
// milliseconds stay.
TEST(StandaloneTexts, BufferSizeChoicesCountCampioni)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"256 samples (5.8 ms)", "256 campioni (5.8 ms)"},
        {"64 samples (1.3 ms)", "64 campioni (1.3 ms)"},
        {"samples (5.8 ms)", "samples (5.8 ms)"}, // no number: not a buffer size
        {"48000 Hz", "48000 Hz"},
        {"Built-in Audio", "Built-in Audio"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(standalonetexts::translateChoice(c.in), c.out) << c.in;
}

TEST(StandaloneTexts, AnInputThatCannotArriveSaysWhyAndHow)
{
    // Rows where several conditions fail at once fix the precedence: device, then input channels,
    // then mute. {true, false, true} is both without channels and muted, and must report the
    // channels.
    const struct
    {
        bool device, inputs, muted;
        const char* starts; // empty: the input works
    } cases[] = {
        {false, false, false, "Nessuna scheda audio"},
        {false, false, true, "Nessuna scheda audio"}, // the device is the first thing to fix
        {true, false, true, "Nessun canale d'ingresso"},
        {true, true, true, "L'ingresso audio"},
        {true, true, false, ""},
    };
    for (const auto& c : cases)
    {
        const auto text = standalonetexts::inputProblem(c.device, c.inputs, c.muted);
        EXPECT_TRUE(text.startsWith(juce::CharPointer_UTF8(c.starts))) << text;
        // An empty text is accepted only in a case that expects none.
        if (text.isNotEmpty())
            EXPECT_TRUE(text.contains("Impostazioni audio")) << "it says where to enable it: " << text;
        else
            EXPECT_STREQ(c.starts, "");
    }
}
