/*
 * Turns the program's arguments into an Options record in one pass from left to right, then checks
 * the finished record for contradictions. Options that take a value pull the next argument through
 * shared helpers, which move the same index the main loop uses. Each accepted option is also noted
 * by its long name, and a command later compares that list with the options it takes. Every
 * refusal stops at once with one message in error, leaving the record partly filled, so it is to
 * be used only after success.
 */
#include "CommandLine.h"

namespace render
{
namespace
{
// Accepts an optional minus sign and decimal digits, with spaces around them ignored; "+5", "1.5"
// and "12k" are refused. The range is inclusive at both ends.
bool parseInt(const juce::String& text, int lo, int hi, int& value)
{
    const auto t = text.trim();
    // The limit of nine characters, sign included, keeps the number within an int before it is
    // converted: the largest text that passes is 999999999.
    if (t.isEmpty() || !t.substring(t[0] == '-' ? 1 : 0).containsOnly("0123456789") || t.length() > 9)
        return false;
    // The value is stored before the range is tested, so on false the caller's variable may
    // already hold a number outside the range.
    value = t.getIntValue();
    return value >= lo && value <= hi;
}
} // namespace

bool parseCommandLine(const juce::StringArray& args, Options& o, juce::String& error)
{
    int i = 0;
    // Takes the following argument exactly as it stands, even with a leading dash, and steps over
    // it so that the main loop does not see it again. This is how "--free -1" gets as far as the
    // range check and its message instead of being read as an unknown option.
    auto next = [&](const juce::String& opt, juce::String& dest)
    {
        if (i + 1 >= args.size())
        {
            error = opt + " needs a value";
            return false;
        }
        dest = args[++i];
        return true;
    };
    // Same contract as next, with the number checked. The two failures have separate messages: a
    // missing value is reported by next, a bad one here together with the limits allowed.
    auto nextInt = [&](const juce::String& opt, int lo, int hi, int& dest)
    {
        juce::String text;
        if (!next(opt, text))
            return false;
        if (!parseInt(text, lo, hi, dest))
        {
            error = opt + " needs a whole number from " + juce::String(lo) + " to " + juce::String(hi) +
                    ", got \"" + text + "\"";
            return false;
        }
        return true;
    };

    // A word that came right after a --set value, with that value: an
    // unquoted "b2_type=Taglio bassi" splits into two arguments.
    juce::StringArray afterSet, setBefore;
    // The index is declared outside the loop because the helpers capture it by reference; it
    // advances by one here and by one more for an option with a value.
    for (; i < args.size(); ++i)
    {
        const auto a = args[i];
        // Parsing goes on after the help flag, so a malformed option elsewhere on the line is
        // still an error. The flag is not added to the given list, so the per-command check does
        // not meet it.
        if (a == "--help" || a == "-h")
        {
            o.help = true;
            continue;
        }
        // A lone "-" counts as a positional argument, not as an option.
        if (!a.startsWith("-") || a == "-")
        {
            // The first positional argument is the command wherever it stands, so options may come
            // before it; the later ones are inputs.
            if (o.command.isEmpty())
                o.command = a;
            else
            {
                o.inputs.add(a);
                // Two places back must be the option itself, so that the argument between is its
                // value. In "render in.wav --set b2_type=Taglio bassi" the word "bassi" is at
                // index 4 and "--set" at index 2. An input properly placed after a complete
                // setting is noted too, as in "render --set b1_freq=120 in.wav"; this does no
                // harm, since the notes are consulted only when there are too many inputs.
                if (i >= 2 && args[i - 2] == "--set")
                {
                    afterSet.add(a);
                    setBefore.add(args[i - 1]);
                }
            }
            continue;
        }
        // Stays true for plain switches; the helpers make it false after they have set the
        // message. A value option given twice keeps the last value, while settings pile up in the
        // order typed.
        bool ok = true;
        if (a == "-o" || a == "--output")
            ok = next(a, o.out);
        else if (a == "--sound")
            ok = next(a, o.sound);
        else if (a == "--sound-file")
            ok = next(a, o.soundFile);
        else if (a == "--state")
            ok = next(a, o.state);
        else if (a == "--set")
        {
            juce::String s;
            ok = next(a, s);
            // The result is -1 without an equals sign and 0 when nothing stands before it, so both
            // "b1_freq" and "=120" are refused. Whether the ID exists and the value makes sense is
            // not examined at this point.
            if (ok && s.indexOfChar('=') <= 0)
            {
                error = "--set needs ID=VALUE, got \"" + s + "\"";
                return false;
            }
            o.sets.add(s);
        }
        else if (a == "--sidechain")
            ok = next(a, o.sidechain);
        else if (a == "--listen")
            ok = next(a, o.listen);
        else if (a == "--block")
            ok = nextInt(a, 1, 65536, o.block);
        else if (a == "--bits")
            ok = nextInt(a, 8, 32, o.bits);
        else if (a == "--force" || a == "-f")
            o.force = true;
        else if (a == "--target")
            ok = next(a, o.target);
        else if (a == "--reference")
            ok = next(a, o.reference);
        else if (a == "--free")
            ok = nextInt(a, 0, 8, o.freeBands);
        else if (a == "--write")
            ok = next(a, o.write);
        else if (a == "--save")
            ok = next(a, o.save);
        else if (a == "--antibleed")
            o.antibleed = true;
        else if (a == "--hits")
            o.hits = true;
        else if (a == "--write-anyway")
            o.writeAnyway = true;
        else if (a == "--width")
            ok = nextInt(a, 200, 8000, o.width);
        else
        {
            error = "unknown option " + a + " (see kesso-render --help)";
            return false;
        }
        // The message is already in error here, and an option whose value failed is not recorded
        // as given.
        if (!ok)
            return false;
        // The short spellings are stored under their long names, so a command's list of allowed
        // options needs only the long ones. Any new short form must be mapped here as well, or
        // that check would refuse it. Repeats are recorded once.
        o.given.addIfNotAlreadyThere(a == "-o"   ? juce::String("--output")
                                     : a == "-f" ? juce::String("--force")
                                                 : a);
    }

    // Comes before the checks below so that a request for help succeeds without a command.
    if (o.help)
        return true;
    if (o.command.isEmpty())
    {
        error = "no command given (render, analyse, plot or sounds; see kesso-render --help)";
        return false;
    }
    if (o.command != "render" && o.command != "analyse" && o.command != "plot" && o.command != "sounds")
    {
        error = "unknown command \"" + o.command + "\" (render, analyse, plot or sounds)";
        return false;
    }
    // Only an excess of inputs is caught here. A line with none passes, as it must for a plot of
    // the curve alone, so a command that needs a file has to check for it.
    if (o.command != "sounds" && o.inputs.size() > 1)
    {
        // Looks for a split value before blaming the number of files. The two lists were filled in
        // step, so one index serves both. A value made only of number characters is taken as
        // complete: after "b1_freq=120" a second file gets the general message below, while after
        // "b2_type=Taglio" the stray word "bassi" gets the hint about quotes. The letters e and E
        // are let through for exponents such as 1e3.
        for (int k = 0; k < afterSet.size(); ++k)
            if (!setBefore[k].fromFirstOccurrenceOf("=", false, false).trim().containsOnly("0123456789.-+eE"))
            {
                error = "\"" + afterSet[k] + "\" stands alone after --set " + setBefore[k] +
                        ": a value with a space needs quotes, as in --set \"" + setBefore[k] + " " +
                        afterSet[k] + "\"";
                return false;
            }
        error = o.command + " takes one input file, got " + juce::String(o.inputs.size()) + ": " +
                o.inputs.joinIntoString(" ");
        return false;
    }
    // Both name a starting sound, and neither has precedence, so the pair is refused instead of
    // one being silently ignored.
    if (o.sound.isNotEmpty() && o.soundFile.isNotEmpty())
    {
        error = "--sound and --sound-file cannot be used together";
        return false;
    }
    if (o.state.isNotEmpty() && (o.sound.isNotEmpty() || o.soundFile.isNotEmpty()))
    {
        error = "--state already holds a whole setting; it cannot be used with --sound or --sound-file";
        return false;
    }
    return true;
}

// Meant to run after a successful parse, with allowed holding long option names. The message names
// the first refused option in the order typed. Since only options really present are listed,
// fields still at their defaults cannot cause a refusal.
bool checkAllowed(const Options& o, const juce::StringArray& allowed, juce::String& error)
{
    for (const auto& g : o.given)
        if (!allowed.contains(g))
        {
            error = o.command + " does not take " + g;
            return false;
        }
    return true;
}

juce::String helpText()
{
    // The raw literal is printed with its line breaks and indentation as they stand, and it ends
    // at the first closing parenthesis followed directly by a double quote, so the text must not
    // contain that pair. Defaults and ranges are written out by hand: a change to the block size
    // of 512 or the plot width of 1000 in Options, or to the limits in the parser, has to be
    // repeated here.
    return R"(kesso-render: the Kesso-Morvane EQ processor on sound files.

Usage:
  kesso-render render IN -o OUT [--sound NAME | --sound-file F.kessosuono |
                        --state F] [--set ID=VALUE]... [--sidechain SC] [--block N]
                        [--bits B] [--listen band:N|removed|detector] [--force]
  kesso-render analyse IN [--target Bilanciato|Brillante|Caldo | --reference REF]
                        [--free N]
                        [--sound NAME | --sound-file F.kessosuono | --state F]
                        [--antibleed] [--sidechain SC] [--hits] [--write-anyway]
                        [--write F.kessosuono] [--save NAME] [--force]
  kesso-render plot [IN [--sidechain SC]] -o OUT.png [--sound NAME |
                        --sound-file F.kessosuono | --state F] [--set ID=VALUE]...
                        [--width W] [--force]
  kesso-render sounds

Commands:
  render    Processes IN (WAV, AIFF or FLAC) at its own sample rate and writes
            OUT with the same channel count and bit depth. The anti-bleed
            lookahead is compensated, so OUT lines up with IN. The processor
            runs on 0.5 s of silence first, as in a session already playing,
            so the fade-ins of bands and anti-bleed are over when IN starts.
  analyse   Listens to IN as the AUTO-CORREZIONE button does (a frame every
            4096 samples of the mono mix, frames under -55 dB skipped, up to
            8 s of sound; a slow groove with fewer than 8 of its own hits in
            them is listened to on, up to 20 s) and prints the corrections it
            suggests. When the
            track's own hits are clear (8 or more, 6 dB above the frames
            between them in the anti-bleed's detector band) the corrections
            follow the hits and leave out the bleed between them.
  plot      Draws the equaliser graph as the editor shows it into a PNG, with
            the before/after spectra of IN when given, averaged over the whole
            file. With --sidechain SC also SC's spectrum, averaged over the
            whole of SC, faint beside IN's as the editor's SIDECHAIN button
            draws it: the columns where the two fight (both above -60 dB on
            the analyzer's scale and within 6 dB of each other) are shaded,
            and the loudest fight is named in the picture and printed.
  sounds    Lists the sounds --sound finds, one a line: "fabbrica", a tab
            and the name for the factory sounds shipped inside the plug-in,
            "utente", a tab and the name for those in the user's sound folder.

Options:
  -o, --output OUT      The file to write (.wav, .aif, .aiff, .flac; .png for plot).
  --sound NAME          Starts from the sound NAME: the user's sound of that
                        name, else the factory sound; fabbrica:NAME is always
                        the factory one.
  --sound-file F        Starts from the sound file F (.kessosuono).
  --state F             Starts from the session state F: the plug-in's state
                        blob exactly as a host stores it in a session (what
                        the processor's getStateInformation wrote), restored
                        as the host restores it. Not with --sound/--sound-file.
  --set ID=VALUE        Sets a parameter by its ID to a plain value, after the
                        sound: b1_freq=120, b3_gain=-4.5, b2_type=3, ab_on=1,
                        b2_type=Taglio bassi. Repeatable. Band parameters are
                        b1_..b8_ with on, type, freq, gain, q, slope, shape, dyn,
                        thr, range, att, rel, sat, drive, sattype, auto, chan
                        (Stereo, Centro, Lati, Sinistro, Destro) and trig
                        (Propria, Sidechain, Tra i colpi); globals
                        are out, autoamt, air, bypass and ab_on, ab_mode,
                        ab_detlo, ab_dethi, ab_zonelo, ab_zonehi, ab_thr,
                        ab_scthr, ab_range, ab_hold, ab_rel, ab_look. Values
                        outside a parameter's range are clamped with a warning.
  --sidechain SC        Feeds SC (mono or stereo, same sample rate as IN) to the
                        sidechain input, for the anti-bleed in sidechain mode.
                        With plot: draws SC's spectrum beside IN's.
                        With analyse: the microphone that bleeds in, whose hits
                        show where the bleed is, for --antibleed.
  --antibleed           analyse: also learns the anti-bleed from the hits and
                        the bleed between them, prints it, and with --write or
                        --save stores it (ab_on=1) with the AUTO bands.
  --write-anyway        analyse --antibleed: where the anti-bleed cannot help
                        (the hits do not stand above the rest, the bleed is as
                        loud as the quietest hits, no pause between the hits)
                        analyse says why and exits with status 3 without
                        writing anything; with this option it writes the
                        proposal all the same.
  --hits                analyse: prints the onset times and peak levels of the
                        track's own hits and of the loudest bleed.
  --listen WHAT         Writes what a listening mode of the editor lets you
                        hear instead of the output: band:N the region band N
                        (1..8) acts on, shaped by that band alone; removed
                        what the anti-bleed takes away; detector the band its
                        detector listens to (of the sidechain in sidechain
                        mode). Lined up with IN like any render.
  --block N             Block size handed to the processor (default 512).
  --bits B              Bit depth of OUT (8, 16, 24 or 32 as the format allows;
                        32-bit WAV is floating point). Default: the input's.
  --target T            Reference sound of the analysis: Bilanciato (default),
                        Brillante or Caldo.
  --reference REF       analyse: matches IN to the drum recording REF (a single
                        hit or a track, any sample rate), as "Abbina" does:
                        both are heard as the listen hears a track (the hits
                        when they are clear), compared a sixth of an octave at
                        a time after matching their levels, and the difference
                        (up to 9 dB either way, nothing where either is 40 dB
                        under its peak) becomes the AUTO bands. With --write or
                        --save the sound keeps REF's curve. A silent REF or
                        one without hits is refused.
  --free N              How many bands the analysis may fill (0..8; default:
                        the bands that are off in the starting sound, after
                        its AUTO bands are cleared).
  --write F             Stores the starting sound with the suggested AUTO bands
                        as the sound file F (.kessosuono).
  --save NAME           Stores it as the sound NAME in the user's sound folder.
  --width W             Width of the plot in pixels (default 1000).
  -f, --force           Replaces an existing output file or sound.
  -h, --help            Shows this text.

Exit status: 0 on success, 1 on any error (nothing is written then), 2 on a
malformed command line.
)";
}
} // namespace render
