// What the audio path hands to the message thread it only stores: posting a
// message takes the queue's lock and now and then grows its array.

#include "processor/EQProcessor.h"
#include "support/HostBlocks.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

TEST(AudioThread, ALatencyChangeIsLeftForTheMessageThreadToFind)
{
    EQProcessor p;
    p.prepareToPlay(48000.0, 256);
    testsupport::setPlain(p, "ab_look", 3.0f); // 10 ms
    testsupport::setPlain(p, "ab_on", 1.0f);
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    p.handleAsyncUpdate(); // whatever the parameter writes left pending
    testsupport::processBlock(p, l.data(), r.data(), 256);
    EXPECT_FALSE(p.isUpdatePending()) << "the audio thread posted a message";
    EXPECT_EQ(p.latencyForHost(), 480);
    p.handleAsyncUpdate(); // the message thread's poll
    EXPECT_EQ(p.getLatencySamples(), 480);
}
