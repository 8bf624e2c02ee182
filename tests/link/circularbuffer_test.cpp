#include "link/CircularBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using lumora::QCircularBuffer;

namespace {

std::vector<uint8_t> sequence(uint32_t n, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint8_t> peekAll(const QCircularBuffer& ring)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < ring.count(); ++i)
        bytes.push_back(ring.peek(i));
    return bytes;
}

} // namespace

TEST(CircularBuffer, StartsEmpty)
{
    QCircularBuffer ring(16);
    EXPECT_EQ(ring.count(), 0u);
    EXPECT_EQ(ring.freeSpace(), 16u);
    uint8_t out[4];
    EXPECT_EQ(ring.read(out, 4), 0u);
}

TEST(CircularBuffer, WritingTheFreeSpaceFillsIt)
{
    QCircularBuffer ring(16);
    const auto bytes = sequence(16);
    ASSERT_TRUE(ring.write(bytes.data(), 16));
    EXPECT_EQ(ring.count(), 16u);
    EXPECT_EQ(ring.freeSpace(), 0u);
    const uint8_t one = 99;
    EXPECT_FALSE(ring.write(&one, 1));
    EXPECT_FALSE(ring.write(&one, 0)) << "a full ring refuses every write";
    EXPECT_EQ(peekAll(ring), bytes);
}

TEST(CircularBuffer, RefusesWhatDoesNotFitOrIsMissing)
{
    QCircularBuffer ring(16);
    const auto bytes = sequence(17);
    EXPECT_FALSE(ring.write(bytes.data(), 17));
    EXPECT_FALSE(ring.write(nullptr, 1));
    EXPECT_EQ(ring.count(), 0u);
    EXPECT_TRUE(ring.write(bytes.data(), 0));
    EXPECT_EQ(ring.count(), 0u);
}

TEST(CircularBuffer, KeepsOrderAcrossTheEnd)
{
    QCircularBuffer ring(16);
    const auto first = sequence(12);
    ASSERT_TRUE(ring.write(first.data(), 12));
    ASSERT_EQ(ring.read(nullptr, 10), 10u); // tail at 10, head at 12
    const auto second = sequence(12, 100);  // wraps: 4 at the end, 8 at the start
    ASSERT_TRUE(ring.write(second.data(), 12));
    std::vector<uint8_t> expected{10, 11};
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(peekAll(ring), expected);

    // Pieces stop where the storage ends, and at the limit asked for.
    uint32_t length = 0;
    const uint8_t* piece = ring.piece(1, 100, &length);
    EXPECT_EQ(std::vector<uint8_t>(piece, piece + length), (std::vector<uint8_t>{11, 100, 101, 102, 103}));
    piece = ring.piece(6, 100, &length);
    EXPECT_EQ(
        std::vector<uint8_t>(piece, piece + length), std::vector<uint8_t>(second.begin() + 4, second.end()));
    ring.piece(6, 3, &length);
    EXPECT_EQ(length, 3u);

    std::vector<uint8_t> out(14);
    EXPECT_EQ(ring.read(out.data(), 14), 14u);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ring.count(), 0u);
}

TEST(CircularBuffer, DiscardingReadAcrossTheEnd)
{
    QCircularBuffer ring(8);
    const auto bytes = sequence(6);
    ASSERT_TRUE(ring.write(bytes.data(), 6));
    ASSERT_EQ(ring.read(nullptr, 5), 5u);
    ASSERT_TRUE(ring.write(bytes.data(), 6)); // held: 5, 0..5 across the end
    EXPECT_EQ(ring.read(nullptr, 4), 4u);     // discards 5, 0, 1, 2 across the end
    EXPECT_EQ(peekAll(ring), (std::vector<uint8_t>{3, 4, 5}));
}

TEST(CircularBuffer, ReadingMoreThanHeldReturnsWhatIsHeld)
{
    QCircularBuffer ring(8);
    const auto bytes = sequence(3, 7);
    ASSERT_TRUE(ring.write(bytes.data(), 3));
    std::vector<uint8_t> out(8, 0);
    EXPECT_EQ(ring.read(out.data(), 8), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), bytes);
}

TEST(CircularBuffer, FullRingReadEmptyIsEmptyAgain)
{
    QCircularBuffer ring(8);
    const auto bytes = sequence(8);
    ASSERT_TRUE(ring.write(bytes.data(), 5));
    ASSERT_EQ(ring.read(nullptr, 3), 3u);
    ASSERT_TRUE(ring.write(bytes.data(), 6)); // full, with head == tail in the middle
    EXPECT_EQ(ring.count(), 8u);
    EXPECT_EQ(ring.read(nullptr, 100), 8u);
    EXPECT_EQ(ring.count(), 0u);
    EXPECT_EQ(ring.freeSpace(), 8u);
    ASSERT_TRUE(ring.write(bytes.data(), 8)); // and can be filled once more
    EXPECT_EQ(peekAll(ring), bytes);
}

TEST(CircularBuffer, ClearEmptiesTheRing)
{
    QCircularBuffer ring(8);
    const auto bytes = sequence(8);
    ASSERT_TRUE(ring.write(bytes.data(), 8));
    ring.clear();
    EXPECT_EQ(ring.count(), 0u);
    EXPECT_EQ(ring.freeSpace(), 8u);
}

// A full ring that wraps keeps its bytes in order when it grows, and takes
// more after.
TEST(CircularBuffer, GrowingKeepsTheHeldBytesInOrder)
{
    QCircularBuffer ring(8);
    const auto first = sequence(6);
    ASSERT_TRUE(ring.write(first.data(), 6));
    ASSERT_EQ(ring.read(nullptr, 4), 4u);
    const auto second = sequence(6, 50); // wraps: the ring is full
    ASSERT_TRUE(ring.write(second.data(), 6));
    ASSERT_EQ(ring.freeSpace(), 0u);

    EXPECT_FALSE(ring.grow(8)) << "not larger: nothing changes";
    ASSERT_TRUE(ring.grow(20));
    EXPECT_EQ(ring.capacity(), 20u);
    EXPECT_EQ(ring.count(), 8u);
    std::vector<uint8_t> expected{4, 5};
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(peekAll(ring), expected);
    const auto third = sequence(12, 200);
    ASSERT_TRUE(ring.write(third.data(), 12));
    EXPECT_EQ(ring.freeSpace(), 0u);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(peekAll(ring), expected);
}
