/*
 * Feeds damaged and hostile states and sounds to the loaders in a child process and works out
 * which input broke it. Cases turns an index into an input, and the same seed gives the same input
 * in parent and child, so a bare number is enough to name one. stateChild runs the cases in order
 * and prints a line after each call returns. runStateAbuse starts the child, reads those lines
 * through a pipe, and on a crash or hang blames the case after the last line, saves it and starts
 * a new child one further on.
 */
#include "StateAbuse.h"

#include "SoakSupport.h"

#include "presets/PresetFiles.h"

#include <csignal>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace soak
{
namespace
{
constexpr int flips = 10000;
// Must match the cases of the switch in Cases::make.
constexpr int bigBlobs = 3;
constexpr size_t mib = 1 << 20;
// Measured between pieces of output from the child, not over its whole run.
constexpr int hangMs = 5000;
// Every call runs on a thread of this stack, as small as a host's may be.
constexpr size_t childStack = 512 * 1024;

// Files from a hostile host or a careless hand: nested far deeper than any
// recursive reader survives, flooded with elements, or naming outside files.
struct Hostile
{
    const char* name;
    bool sound;     // a sound file (through the sounds menu's loader), else a state blob
    const char* at; // the element the junk goes in
    int deep, wide; // levels of nesting, or empty elements side by side
    bool doctype;   // a DOCTYPE naming /dev/zero in front
};
// A row's place fixes its case index. New rows are picked up by hostileCount.
const Hostile hostile[] = {
    {"state nested 40,000 levels deep", false, "KessoMorvaneEQ", 40000, 0, false},
    {"A/B slots nested 5,000 levels deep", false, "AB_SLOTS", 5000, 0, false},
    {"state with 200,000 empty elements", false, "KessoMorvaneEQ", 0, 200000, false},
    {"state whose DOCTYPE names /dev/zero", false, "KessoMorvaneEQ", 0, 0, true},
    {"sound nested 40,000 levels deep around its state", true, "KESSOSUONO", 40000, 0, false},
    {"sound whose state is nested 3,000 levels deep", true, "KessoMorvaneEQ", 3000, 0, false},
    {"sound whose DOCTYPE names /dev/zero", true, "KESSOSUONO", 0, 0, true},
};
constexpr int hostileCount = (int) (sizeof(hostile) / sizeof(hostile[0]));

// The tags are balanced, so the text around them stays well formed: deep 2 and wide 1 give
// <a><a></a></a><a x="1"/>. With both at 0 the result is empty.
std::string junk(const Hostile& h)
{
    std::string j;
    for (int i = 0; i < h.deep; ++i)
        j += "<a>";
    for (int i = 0; i < h.deep; ++i)
        j += "</a>";
    for (int i = 0; i < h.wide; ++i)
        j += "<a x=\"1\"/>";
    return j;
}

std::string withJunk(std::string xml, const Hostile& h)
{
    const auto close = std::string("</") + h.at + ">";
    // The last closing tag is the outermost one of that name, so the junk becomes the element's
    // final content. Without such a tag the text is left as it is.
    const auto at = xml.rfind(close);
    if (at != std::string::npos)
        xml.insert(at, junk(h));
    if (h.doctype)
    {
        // An XML declaration has to stay at the very start, so the DOCTYPE goes right behind it if
        // there is one.
        const auto declared = xml.compare(0, 2, "<?") == 0 ? xml.find("?>") + 2 : 0;
        xml.insert(declared, std::string("<!DOCTYPE ") + h.at + " SYSTEM \"/dev/zero\">");
    }
    return xml;
}

// Lays out eight bytes for the header, the text and a closing zero byte. The header is not filled
// in here: writeHeader has to run afterwards.
juce::MemoryBlock container(const std::string& xml)
{
    juce::MemoryBlock m(8);
    m.append(xml.data(), xml.size());
    m.append("\0", 1);
    return m;
}

// Waits for the thread to end, so the caller sees an ordinary call and f, passed by pointer,
// outlives its use. If no thread can be created, f runs on the caller's own stack.
void runOnSmallStack(const std::function<void()>& f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, childStack);
    pthread_t t;
    auto body = [](void* arg) -> void*
    {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    if (pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&f)) == 0)
        pthread_join(t, nullptr);
    else
        f();
    pthread_attr_destroy(&attr);
}

// Uses the fixture if it holds more than the nine bytes of framing, else the state of a new
// processor. Its size sets the number of truncations and so shifts the index of all later cases.
juce::MemoryBlock validBlob()
{
    juce::MemoryBlock mb;
    if (juce::File(KESSO_FIXTURES).getChildFile("v1.0-kick-session.state").loadFileAsData(mb) &&
        mb.getSize() > 9)
        return mb;
    EQProcessor p;
    p.getStateInformation(mb);
    return mb;
}

void writeHeader(juce::MemoryBlock& m)
{
    auto* b = static_cast<uint8_t*>(m.getData());
    // The length leaves out the eight header bytes and the closing zero: a block of 109 bytes
    // holds 100 of text. Both numbers are written lowest byte first. The block needs at least nine
    // bytes, or the subtraction wraps.
    const uint32_t magic = 0x21324356u, len = (uint32_t) m.getSize() - 9u;
    for (int i = 0; i < 4; ++i)
    {
        b[i] = (uint8_t) (magic >> (8 * i));
        b[4 + i] = (uint8_t) (len >> (8 * i));
    }
    b[m.getSize() - 1] = 0;
}

// Indexes run through truncations, bit flips, large blobs and hostile inputs, in that order. With
// a valid state of 2000 bytes the flips start at 2000, the blobs at 12000 and the hostile cases at
// 12003. count, describe and make all rely on this order.
struct Cases
{
    juce::MemoryBlock valid = validBlob();
    uint64_t seed;
    explicit Cases(uint64_t s) : seed(s) {}

    int count() const { return (int) valid.getSize() + flips + bigBlobs + hostileCount; }
    int firstHostile() const { return (int) valid.getSize() + flips + bigBlobs; }
    const Hostile* hostileCase(int i) const
    {
        // Null for an index outside the hostile range, which callers use as the test for it.
        return i >= firstHostile() && i < count() ? &hostile[i - firstHostile()] : nullptr;
    }

    std::string validXml() const
    {
        const auto* b = static_cast<const char*>(valid.getData());
        return std::string(b + 8, valid.getSize() - 9);
    }

    juce::String describe(int i) const
    {
        if (i < (int) valid.getSize())
            return "truncation to " + juce::String(i) + " bytes";
        if (i < (int) valid.getSize() + flips)
            return "bit flip " + juce::String(i - (int) valid.getSize());
        if (const auto* h = hostileCase(i))
            return h->name;
        return "1 MiB blob " + juce::String(i - (int) valid.getSize() - flips);
    }

    juce::MemoryBlock make(int i) const
    {
        const int n = (int) valid.getSize();
        // Lengths run from 0 to one byte short of the whole state.
        if (i < n)
            return juce::MemoryBlock(valid.getData(), (size_t) i);
        // Seeded from the case index, not carried over from the case before, so a single case can
        // be rebuilt alone. The restarted child and the parent's saved copy depend on that.
        Rng rng(seed * 1000003u + (uint64_t) i);
        if (i < n + flips)
        {
            juce::MemoryBlock m(valid);
            // uniform stays below 1, so the bit lies within the block. Bit 19, for example, is bit
            // 3 of byte 2.
            const auto bit = (size_t) (rng.uniform() * (double) n * 8.0);
            static_cast<uint8_t*>(m.getData())[bit / 8] ^= (uint8_t) (1u << (bit % 8));
            return m;
        }
        if (const auto* h = hostileCase(i))
        {
            // A sound holds its state's memory-block text; the junk goes in
            // the sound's own element or in the state inside it.
            const bool inState = !h->sound || std::string(h->at) != "KESSOSUONO";
            auto state = container(inState ? withJunk(validXml(), *h) : validXml());
            // Written after the junk is in, so that the length in the header covers it.
            writeHeader(state);
            if (!h->sound)
                return state;
            auto sound = "<KESSOSUONO plugin=\"Kesso-Morvane EQ\">" + state.toBase64Encoding().toStdString() +
                         "</KESSOSUONO>";
            if (!inState)
                sound = withJunk(sound, *h);
            return juce::MemoryBlock(sound.data(), sound.size());
        }
        juce::MemoryBlock m(mib);
        auto* b = static_cast<uint8_t*>(m.getData());
        switch (i - n - flips)
        {
            case 0: // noise
                for (size_t k = 0; k < mib; ++k)
                    b[k] = (uint8_t) rng.next();
                break;
            case 1: // noise in a valid container, so the XML reader meets it
                for (size_t k = 0; k < mib; ++k)
                    b[k] = (uint8_t) (32 + rng.below(95));
                writeHeader(m);
                break;
            default: // a well-formed tree of a million bytes of parameters
            {
                std::string xml = "<KessoMorvaneEQ>";
                // Stopping 200 bytes early leaves room for the last element and the closing tag.
                while (xml.size() < mib - 200)
                    xml += "<PARAM id=\"b" + std::to_string(1 + rng.below(9)) + "_gain\" value=\"" +
                           std::to_string(rng.uniform() * 200 - 100) + "\"/>";
                xml += "</KessoMorvaneEQ>";
                m.setSize(0);
                m.append(xml.data(), xml.size());
                m.append("\0", 1);
                // Puts the eight header bytes in front of the finished text, then writeHeader
                // fills them from the final size.
                juce::MemoryBlock withHeader(8);
                withHeader.append(m.getData(), m.getSize());
                m = withHeader;
                writeHeader(m);
                break;
            }
        }
        return m;
    }
};
} // namespace

// Runs the cases from first to the end on a single processor, so each input meets whatever state
// the previous ones left. A case gets its line only after its call has returned.
int stateChild(int first, uint64_t seed)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Cases cases(seed);
    EQProcessor p;
    p.prepareToPlay(48000.0, 512);
    for (int i = first; i < cases.count(); ++i)
    {
        const auto blob = cases.make(i);
        const auto* h = cases.hostileCase(i);
        const juce::TemporaryFile sound(".kessosuono");
        // Written before the clock starts, so the time covers the load and its thread but not the
        // preparation of the file.
        if (h != nullptr && h->sound)
            sound.getFile().replaceWithData(blob.getData(), blob.getSize());
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        runOnSmallStack(
            [&]
            {
                if (h != nullptr && h->sound)
                    kessopresets::loadFile(p, sound.getFile());
                else
                    p.setStateInformation(blob.getData(), (int) blob.getSize());
            });
        const double us = (juce::Time::getMillisecondCounterHiRes() - t0) * 1000.0;
        std::printf("%d %.0f\n", i, us);
        // Output to a pipe is buffered. Without the flush, lines of finished cases would be lost
        // in a crash and the parent would blame too early a case.
        std::fflush(stdout);
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

bool runStateAbuse(const char* self, uint64_t seed)
{
    Cases cases(seed);
    std::printf(
        "state: %d truncations, %d bit flips, %d blobs of 1 MiB, %d hostile states and sounds, each in a "
        "watched child process on a 512 KB stack\n",
        (int) cases.valid.getSize(), flips, bigBlobs, hostileCount);
    int next = 0, crashes = 0, hangs = 0, slow = 0, done = 0;
    double slowest = 0.0;
    int slowestCase = -1;
    juce::StringArray problems;

    while (next < cases.count())
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        // The strings are built before the fork, leaving the child nothing but system calls before
        // it replaces itself.
        const std::string from = std::to_string(next), seedText = std::to_string(seed);
        const pid_t pid = fork();
        if (pid == 0)
        {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(self, self, "--state-child", from.c_str(), seedText.c_str(), (char*) nullptr);
            // Reached only if execl fails. _exit leaves the parent's copied output buffers
            // unprinted, and the parent sees a child that ended without saying done.
            _exit(127);
        }
        // The parent has to close its own writing end, or read would not report the end of the
        // output when the child dies.
        close(fds[1]);
        std::string pending;
        // Starts one below, so a child that dies before its first line puts the blame on the case
        // it began with.
        int last = next - 1;
        bool finished = false, hung = false;
        for (;;)
        {
            pollfd pfd{fds[0], POLLIN, 0};
            const int ready = poll(&pfd, 1, hangMs);
            if (ready == 0)
            {
                hung = true;
                // Ends the stuck child, so that waitpid below can return.
                kill(pid, SIGKILL);
                break;
            }
            char buf[4096];
            const auto got = read(fds[0], buf, sizeof(buf));
            if (got <= 0)
                break;
            pending.append(buf, (size_t) got);
            size_t nl;
            // A read may end in the middle of a line, so the rest waits in pending: "12 3"
            // followed by "40" and a newline is parsed as case 12 with 340 microseconds.
            while ((nl = pending.find('\n')) != std::string::npos)
            {
                const auto line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (line == "done")
                {
                    finished = true;
                    continue;
                }
                int index = 0;
                double us = 0;
                if (std::sscanf(line.c_str(), "%d %lf", &index, &us) == 2)
                {
                    last = index;
                    ++done;
                    if (us > slowest)
                    {
                        slowest = us;
                        slowestCase = index;
                    }
                    slow += us > 100000.0 ? 1 : 0;
                }
            }
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // All three are needed: a child that prints done but then fails while shutting down still
        // counts as a problem.
        if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            break;
        // With 41 as the last case reported, 42 was running when the child stopped.
        const int culprit = last + 1;
        if (hung)
            ++hangs;
        else
            ++crashes;
        // Caps the files and descriptions at eight; the crash and hang counts go on.
        if (problems.size() < 8)
        {
            const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("kesso-soak-state-" + juce::String(culprit) + ".bin");
            const auto blob = cases.make(culprit);
            file.replaceWithData(blob.getData(), blob.getSize());
            problems.add(juce::String(hung ? "hang" : "crash") + " at " + cases.describe(culprit) +
                         " (saved to " + file.getFullPathName() + ")");
        }
        // Skips the culprit, so each failure moves the start forward and the loop comes to an end.
        next = culprit + 1;
    }

    bool ok = true;
    ok &= report(crashes == 0, "crashes", juce::String(crashes));
    ok &= report(hangs == 0, "hangs (no return within 5 s)", juce::String(hangs));
    // A timing, not a fault: a loaded machine makes any call slow now and then.
    reportTiming(slow == 0, "calls over 100 ms",
                 juce::String(slow) + " of " + juce::String(done) + " returned calls; slowest " +
                     juce::String(slowest / 1000.0, 2) + " ms (" + cases.describe(slowestCase) + ")");
    for (const auto& p : problems)
        std::printf("    %s\n", p.toRawUTF8());
    return ok;
}
} // namespace soak
