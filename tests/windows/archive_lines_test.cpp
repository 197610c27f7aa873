#include "windows/archive_find.h"
#include "windows/archive_lines.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string_view>

using namespace std::string_view_literals;

namespace {

QByteArray bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Every piece of a text, found by walking it from the start: each line (ended by CR LF, CR or
// LF) cut near each multiple m of k at least k past its start, after the last space in the
// quarter before m, else at m.
std::vector<Piece> walk(const QByteArray& t, qint64 k) {
    std::vector<Piece> pieces;
    const qint64 size = t.size();
    qint64 s = 0;
    for (;;) {
        qint64 e = s;
        while (e < size && t[e] != '\r' && t[e] != '\n')
            ++e;
        qint64 next = -1;
        if (e < size)
            next = e + (t[e] == '\r' && e + 1 < size && t[e + 1] == '\n' ? 2 : 1);
        qint64 start = s;
        for (qint64 m = (s + k) / k * k + (((s + k) % k) ? k : 0); m < e; m += k) {
            if (m < s + k)
                continue;
            qint64 cut = m;
            for (qint64 i = m - 1; i >= std::max(m - k / 4, s); --i)
                if (t[i] == ' ') {
                    cut = i + 1;
                    break;
                }
            pieces.push_back({start, cut, cut});
            start = cut;
        }
        pieces.push_back({start, e, next});
        if (next < 0)
            return pieces;
        if (next == size) {
            pieces.push_back({size, size, -1});
            return pieces;
        }
        s = next;
    }
}

} // namespace

TEST(ArchiveLines, PiecesFromAnyOffsetAgreeWithAWalkFromTheStart) {
    const qint64 k = 8;
    std::vector<QByteArray> texts = {
        "",
        "a",
        "a\r\n",
        "a\rb\nc\r\n\r\n",
        "\r",
        "\n\n",
        "0123456789abcdefghij0123456789abcdefghij",          // cut at multiples of k
        "x\r\n0123 567 9ab def 1234 6789 abcdefghi\r\ntail", // after spaces
        bytes("ab\0cd\0\0efghijklmnopq\r\n\0"sv),
    };
    quint32 x = 7;
    for (int n = 0; n < 300; ++n) {
        QByteArray t;
        const int length = static_cast<int>(x % 60);
        for (int i = 0; i < length; ++i) {
            x = x * 1103515245 + 12345;
            t.append("aaaa \r\n\0"[(x >> 16) % 8]);
        }
        texts.push_back(t);
    }
    for (const QByteArray& t : texts) {
        const std::vector<Piece> expected = walk(t, k);
        size_t index = 0;
        for (qint64 pos = 0; pos <= t.size(); ++pos) {
            // The piece of pos: the last one starting at or before it (pos == size: the last).
            while (index + 1 < expected.size() && expected[index + 1].start <= pos &&
                   !(pos == t.size() && expected[index + 1].start > pos))
                ++index;
            const qint64 from = std::max<qint64>(0, pos - pieceReach(k));
            const qint64 to = std::min<qint64>(t.size(), pos + pieceReach(k));
            const Piece got =
                pieceAt(QByteArrayView(t).sliced(from, to - from), from, t.size(), pos, k);
            ASSERT_EQ(got, expected[index]) << t.toPercentEncoding().constData() << " at " << pos;
        }
    }
}

TEST(ArchiveLines, TextAsShown) {
    EXPECT_EQ(shownText(bytes("\xc0\0\r\n"sv)), QStringLiteral("А\u2400\r\n"));
    EXPECT_EQ(plainText(bytes("a\r\nb\rc\nd\0"sv)), QStringLiteral("a\nb\nc\nd\u2400"));
}

TEST(ArchiveFind, CaseIsIgnoredForEveryLetterOfTheCodePage) {
    // Upper and lower case pairs: Latin, Russian, Ё, Ukrainian, Belarusian, the rest.
    const char* pairs[] = {"AZ",
                           "az",
                           "\xc0\xdf",
                           "\xe0\xff",
                           "\xa8",
                           "\xb8",
                           "\xa5\xaa\xaf\xb2\xa1",
                           "\xb4\xba\xbf\xb3\xa2",
                           "\x80\x81\x8a\x8c\x8d\x8e\x8f\xa3\xbd",
                           "\x90\x83\x9a\x9c\x9d\x9e\x9f\xbc\xbe"};
    for (int i = 0; i < 10; i += 2)
        EXPECT_EQ(foldedCp1251(pairs[i]), QByteArray(pairs[i + 1])) << i;
    // Every letter from А to я.
    for (int b = 0xc0; b < 0xe0; ++b)
        EXPECT_EQ(foldCp1251(static_cast<unsigned char>(b)), b + 0x20);
    // Not letters: left alone.
    EXPECT_EQ(foldedCp1251(bytes("1?\0\xb5\xa7\xb9"sv)), bytes("1?\0\xb5\xa7\xb9"sv));
}

TEST(ArchiveFind, NextMatchEitherWay) {
    const QByteArray hay = "abcab_ab";
    const struct {
        qint64 from;
        FindDirection direction;
        qint64 at;
    } cases[] = {
        {8, FindDirection::Older, 6},   {6, FindDirection::Older, 3},
        {3, FindDirection::Older, 0},   {0, FindDirection::Older, -1},
        {0, FindDirection::Newer, 0},   {1, FindDirection::Newer, 3},
        {4, FindDirection::Newer, 6},   {7, FindDirection::Newer, -1},
        {100, FindDirection::Older, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findIn(hay, "ab", c.from, c.direction), c.at) << c.from;
    EXPECT_EQ(findIn(hay, "", 0, FindDirection::Newer), -1);
    EXPECT_EQ(findIn("a", "ab", 0, FindDirection::Newer), -1);
}
