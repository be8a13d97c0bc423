/*
 * Checks raw PLY, STL and OBJ bytes for counts, lists and indices that the data present does not
 * back up, without building a mesh. Each format's check returns true, or false with the reason in
 * `why`. PLY takes the longest path: the header is parsed into elements, their layout is vetted,
 * index lists are marked, and only then does a body walker run, because it relies on non-empty
 * property lists and known type sizes. OBJ text is read twice from the start, while STL is judged
 * by its first bytes and total size.
 */
#include "pedestal/model/MeshFileCheck.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

// VTK reads PLY lines into a fixed 4096-byte buffer; a longer line would be cut
// and its words misread, so such files are refused.
constexpr std::size_t kMaxPlyLine = 4000;

// Set from the header's format line. It selects the body walker and, for binary data, the byte
// order handed to ReadUnsigned.
enum class PlyFormat { Ascii, BinaryLittle, BinaryBig };

// One property line of the header. For a scalar only `name` and `size` are filled in; the count
// and item fields describe lists. `pointIndices` is set once the whole header is read, as it
// depends on the owning element too.
struct PlyProperty {
    std::string name;
    bool list = false;
    int size = 0;          // scalar size, or list item size
    int countSize = 0;     // list count size
    bool countSigned = false;
    bool itemSigned = false;
    bool itemFloat = false;
    bool pointIndices = false;  // a face's vertex list: items must name existing vertices
};

// Elements and their properties are kept in header order, which is also the order of their data in
// the body, so a walker can go through both in step.
struct PlyElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// Words as VTK's reader splits them: at blanks and tabs only.
std::vector<std::string_view> SplitWords(std::string_view line)
{
    // The words are views into `line` and live no longer than the bytes behind it. A run of blanks
    // yields no empty word, and a line of blanks alone gives an empty list.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Size in bytes of a PLY scalar type, 0 for an unknown name.
int TypeSize(std::string_view t, bool* isSigned = nullptr, bool* isFloat = nullptr)
{
    struct Entry {
        std::string_view name;
        int size;
        bool sign;
        bool flt;
    };
    static constexpr Entry kTypes[] = {
        {"char", 1, true, false},    {"int8", 1, true, false},    {"uchar", 1, false, false},
        {"uint8", 1, false, false},  {"short", 2, true, false},   {"int16", 2, true, false},
        {"ushort", 2, false, false}, {"uint16", 2, false, false}, {"int", 4, true, false},
        {"int32", 4, true, false},   {"uint", 4, false, false},   {"uint32", 4, false, false},
        {"float", 4, true, true},    {"float32", 4, true, true},  {"double", 8, true, true},
        {"float64", 8, true, true},
    };
    // Names must match exactly, case included. For an unknown name the two flags are left as they
    // were, so a caller has to test the returned size before relying on them.
    for (const auto& e : kTypes) {
        if (e.name == t) {
            if (isSigned) *isSigned = e.sign;
            if (isFloat) *isFloat = e.flt;
            return e.size;
        }
    }
    return 0;
}

// The whole word must be an unsigned decimal number: "12" gives 12, while "+12", "-1", "12x", an
// empty word and a value beyond 64 bits give nullopt. Callers therefore need no sign or overflow
// test of their own.
std::optional<std::uint64_t> ParseCount(std::string_view w)
{
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size()) {
        return std::nullopt;
    }
    return v;
}

// A plain decimal number: VTK's reader misreads lines holding other words.
bool IsNumberWord(std::string_view w)
{
    // Steps over sign, digits, fraction and exponent in turn and accepts the word only if nothing
    // is left. "-1.5e3", "5." and ".5" pass; "nan", "1e" and "0x10" do not.
    std::size_t i = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') { ++i; ++digits; }
    if (i < w.size() && w[i] == '.') {
        ++i;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9') { ++i; ++digits; }
    }
    // One digit on either side of the point is enough, so this refuses "-" and "." but not ".5".
    if (digits == 0) return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        ++i;
        if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
        std::size_t expDigits = 0;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9') { ++i; ++expDigits; }
        if (expDigits == 0) return false;
    }
    return i == w.size();
}

// How VTK reads an integer word (the leading digits, like atoi): true when that
// value is a vertex index below `count`.
bool IndexBelow(std::string_view w, std::uint64_t count)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) {
        negative = w[i] == '-';
        ++i;
    }
    std::uint64_t v = 0;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) {
        v = v * 10 + static_cast<unsigned>(w[i] - '0');
        // Leaving as soon as the value reaches `count` also keeps `v` from overflowing on a long
        // run of digits. With a count of 8, "12" reads as 1, then 12, and is refused.
        if (v >= count) {
            return false;
        }
    }
    // "-0" still reads as vertex 0, while "-3" is refused even when vertex 3 exists.
    return !negative || v == 0;
}

// Takes the next line of `bytes` from `pos` (without its '\n'); false at the end.
bool NextLine(std::string_view bytes, std::size_t& pos, std::string_view& line, bool& tooLong)
{
    tooLong = false;
    if (pos >= bytes.size()) {
        return false;
    }
    // A last line without a line end runs to the end of the bytes and still counts as a line.
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) {
        end = bytes.size();
    }
    line = bytes.substr(pos, end - pos);
    // An over-long line is still handed out and `pos` still moves past it; whether the length
    // matters is left to the caller.
    tooLong = line.size() > kMaxPlyLine;
    pos = end < bytes.size() ? end + 1 : end;
    return true;
}

// Builds the value from the most significant byte down, whatever the byte order of the machine.
// The bytes 01 02 give 258 as big-endian and 513 as little-endian. The caller must make sure that
// `size` bytes, at most 8, are there to read.
std::uint64_t ReadUnsigned(const unsigned char* p, int size, bool bigEndian)
{
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        const int b = bigEndian ? i : size - 1 - i;
        v = (v << 8) | p[b];
    }
    return v;
}

// Walks the elements in header order and moves `pos` over their data, testing the bytes left
// before each step. It expects the layout to have passed CheckPlyElements. Bytes after the last
// element are not looked at.
bool CheckBinaryBody(std::string_view bytes, std::size_t pos, bool bigEndian,
                     const std::vector<PlyElement>& elements, std::uint64_t vertexCount, std::string& why)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (const auto& el : elements) {
        std::uint64_t fixed = 0;
        bool hasList = false;
        for (const auto& p : el.properties) {
            // A list contributes only its count field, since it may be empty. Three float
            // coordinates make 12 bytes per record; a face with a uchar count and int items makes
            // 1, although a triangle really takes 1 + 3 x 4 = 13.
            fixed += p.list ? p.countSize : p.size;
            hasList = hasList || p.list;
        }
        // `pos` never passes the end, so the subtraction cannot wrap. With 120 bytes left and 12
        // per record, a claim of 10 records passes and 11 is refused.
        const std::uint64_t left = bytes.size() - pos;
        // Every record takes at least its fixed bytes; catches huge counts before any walk.
        if (fixed == 0 ? el.count > left : el.count > left / fixed) {
            why = "element '" + el.name + "' claims " + std::to_string(el.count) +
                  " records, more than the " + std::to_string(left) + " bytes left hold";
            return false;
        }
        // Without lists all records have the same size, so the element can be skipped in one step.
        // The test above has already shown that the product fits into the bytes left.
        if (!hasList) {
            pos += el.count * fixed;
            continue;
        }
        for (std::uint64_t r = 0; r < el.count; ++r) {
            for (const auto& p : el.properties) {
                if (!p.list) {
                    if (bytes.size() - pos < static_cast<std::uint64_t>(p.size)) {
                        why = "element '" + el.name + "' record " + std::to_string(r) + " is cut off";
                        return false;
                    }
                    pos += p.size;
                    continue;
                }
                if (bytes.size() - pos < static_cast<std::uint64_t>(p.countSize)) {
                    why = "element '" + el.name + "' record " + std::to_string(r) + " is cut off";
                    return false;
                }
                std::uint64_t n = ReadUnsigned(data + pos, p.countSize, bigEndian);
                pos += p.countSize;
                // The count was read as unsigned, so a negative one shows up as a set top bit. A
                // "char" count of FF is 255, and 255 >> 7 is 1, so it is refused; as "uchar" the
                // same byte is a length of 255.
                if (p.countSigned && (n >> (8 * p.countSize - 1)) != 0) {
                    why = "element '" + el.name + "' record " + std::to_string(r) + " has a negative list length";
                    return false;
                }
                // Dividing the bytes left, instead of multiplying the claimed length, keeps the
                // comparison free of overflow. The index reads below depend on this test having
                // passed.
                if (n > (bytes.size() - pos) / p.size) {
                    why = "element '" + el.name + "' record " + std::to_string(r) + " claims a list of " +
                          std::to_string(n) + " items, more than the file holds";
                    return false;
                }
                if (p.pointIndices) {
                    for (std::uint64_t k = 0; k < n; ++k) {
                        std::uint64_t v = ReadUnsigned(data + pos + k * p.size, p.size, bigEndian);
                        // The sign bit is tested apart from the range so that the meaning does not
                        // hang on the item size: FF in a "char" list is -1 and is refused even
                        // when the file has 300 vertices.
                        const bool negative = p.itemSigned && (v >> (8 * p.size - 1)) != 0;
                        if (negative || v >= vertexCount) {
                            why = "face " + std::to_string(r) + " names a vertex the file does not hold";
                            return false;
                        }
                    }
                }
                pos += n * p.size;
            }
        }
    }
    return true;
}

// The text counterpart of CheckBinaryBody: every record is one line, and its words are matched to
// the properties from left to right. Words beyond the last property are tolerated as long as they
// are numbers. A blank line counts as a record and fails for having too few values.
bool CheckAsciiBody(std::string_view bytes, std::size_t pos, const std::vector<PlyElement>& elements,
                    std::uint64_t vertexCount, std::string& why)
{
    for (const auto& el : elements) {
        // One line per record, so at least one byte per record.
        if (el.count > bytes.size() - pos) {
            why = "element '" + el.name + "' claims " + std::to_string(el.count) +
                  " records, more than the lines left";
            return false;
        }
        for (std::uint64_t r = 0; r < el.count; ++r) {
            std::string_view line;
            bool tooLong = false;
            if (!NextLine(bytes, pos, line, tooLong)) {
                why = "element '" + el.name + "' ends after " + std::to_string(r) + " of " +
                      std::to_string(el.count) + " records";
                return false;
            }
            if (tooLong) {
                why = "element '" + el.name + "' record " + std::to_string(r) + " has an over-long line";
                return false;
            }
            if (!line.empty() && line.back() == '\r') {  // numbers read the same with CRLF endings
                line.remove_suffix(1);
            }
            const auto words = SplitWords(line);
            for (const auto& word : words) {
                if (!IsNumberWord(word)) {
                    why = "element '" + el.name + "' record " + std::to_string(r) + " holds a word that is no number";
                    return false;
                }
            }
            // `w` is the next unused word. It never exceeds the number of words, which keeps the
            // subtraction in the list test from wrapping.
            std::size_t w = 0;
            for (const auto& p : el.properties) {
                if (w >= words.size()) {
                    why = "element '" + el.name + "' record " + std::to_string(r) + " has too few values";
                    return false;
                }
                if (!p.list) {
                    ++w;
                    continue;
                }
                // The length word is consumed first, so the comparison is with the words after it.
                // For "3 0 1 2" the length is 3 and three words remain; "4 0 1 2" is refused.
                // "3.0" passes as a number above but is no valid length here.
                auto n = ParseCount(words[w++]);
                if (!n || *n > words.size() - w) {
                    why = "element '" + el.name + "' record " + std::to_string(r) +
                          " has a list length that its line does not hold";
                    return false;
                }
                if (p.pointIndices) {
                    for (std::uint64_t k = 0; k < *n; ++k) {
                        if (!IndexBelow(words[w + k], vertexCount)) {
                            why = "face " + std::to_string(r) + " names a vertex the file does not hold";
                            return false;
                        }
                    }
                }
                w += *n;
            }
        }
    }
    return true;
}

bool IsVertexListName(std::string_view n)
{
    return n == "vertex_indices" || n == "vertex_index";
}

// VTK's reader takes vertices with coordinates and faces with an index list; its
// handling of other layouts (no properties, a face without indices, a list where
// it expects a value) writes through unset pointers, so they are refused here.
bool CheckPlyElements(const std::vector<PlyElement>& elements, std::string& why)
{
    int vertexElements = 0;
    int faceElements = 0;
    bool otherSeen = false;
    for (const auto& el : elements) {
        if (el.properties.empty()) {
            why = "element '" + el.name + "' has no properties";
            return false;
        }
        for (std::size_t i = 0; i < el.properties.size(); ++i) {
            // Beyond refusing repeats, this makes the counting further down reliable: with unique
            // names, three hits among x, y and z can only mean one of each.
            for (std::size_t j = 0; j < i; ++j) {
                if (el.properties[i].name == el.properties[j].name) {
                    why = "element '" + el.name + "' repeats property '" + el.properties[i].name + "'";
                    return false;
                }
            }
        }
        const bool vertex = el.name == "vertex";
        const bool face = el.name == "face";
        vertexElements += vertex;
        faceElements += face;
        // Other elements may follow vertices and faces but not precede them. Their properties skip
        // the layout rules below, yet the body walkers still check their data.
        if (!vertex && !face) {
            otherSeen = true;
            continue;
        }
        // VTK reads past other elements without skipping their data.
        if (otherSeen) {
            why = "element '" + el.name + "' follows an element the reader does not know";
            return false;
        }
        int xyz = 0;
        int indexLists = 0;
        for (const auto& p : el.properties) {
            // The reader stores only a face's index list and texture coordinates;
            // any other list on vertices or faces makes it read out of bounds, and
            // a value name given as a list, or a list name as a value, is misread.
            const bool readableList = face && (IsVertexListName(p.name) || p.name == "texcoord");
            const bool listName = IsVertexListName(p.name) || p.name == "texcoord";
            if (p.list ? !readableList : listName) {
                why = "element '" + el.name + "' property '" + p.name + "' is a kind the reader cannot take";
                return false;
            }
            xyz += vertex && (p.name == "x" || p.name == "y" || p.name == "z");
            indexLists += face && IsVertexListName(p.name);
        }
        // A face holding both "vertex_indices" and "vertex_index" has two differently named lists,
        // gets past the repeat test and is refused here.
        if (face && indexLists != 1) {
            why = "face element needs exactly one vertex index list";
            return false;
        }
        if (vertex && xyz != 3) {
            why = "vertex element without x, y and z";
            return false;
        }
    }
    // Faces are optional, so a pure point file passes. Having exactly one vertex element also
    // gives the caller a single vertex count to compare indices with.
    if (vertexElements != 1 || faceElements > 1) {
        why = "needs one vertex element and at most one face element";
        return false;
    }
    return true;
}

// A header line without its end: files written elsewhere end lines with CR LF,
// whose CR VTK's header parser takes as a blank.
bool NextHeaderLine(std::string_view bytes, std::size_t& pos, std::string_view& line, bool& tooLong)
{
    if (!NextLine(bytes, pos, line, tooLong)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

}  // namespace

// Parses the header line by line, vets the layout, then hands the rest to the walker for the
// declared format. `pos` runs through all of it: once the header loop ends it stands on the first
// byte of the body.
bool CheckPlyBytes(std::string_view bytes, std::string& why)
{
    std::size_t pos = 0;
    std::string_view line;
    bool tooLong = false;
    // The first line must consist of the single word "ply"; blanks around it and a CR at its end
    // do no harm.
    if (!NextHeaderLine(bytes, pos, line, tooLong) || SplitWords(line) != std::vector<std::string_view>{"ply"}) {
        why = "no 'ply' line";
        return false;
    }
    std::optional<PlyFormat> format;
    std::vector<PlyElement> elements;
    bool ended = false;
    // The loop ends at end_header or when the bytes run out, and `ended` tells the two apart
    // afterwards.
    while (!ended && NextHeaderLine(bytes, pos, line, tooLong)) {
        if (tooLong) {
            why = "over-long header line";
            return false;
        }
        const auto words = SplitWords(line);
        if (words.empty()) {
            // VTK's header parser reads the words of an earlier line again here.
            why = "empty header line";
            return false;
        }
        if (words[0] == "comment" || words[0] == "obj_info") {
            continue;
        }
        if (words[0] == "end_header") {
            ended = true;
        } else if (words[0] == "format") {
            if (words.size() < 2) {
                why = "incomplete format line";
                return false;
            }
            if (words[1] == "ascii") {
                format = PlyFormat::Ascii;
            } else if (words[1] == "binary_little_endian") {
                format = PlyFormat::BinaryLittle;
            } else if (words[1] == "binary_big_endian") {
                format = PlyFormat::BinaryBig;
            } else {
                why = "unknown format '" + std::string(words[1]) + "'";
                return false;
            }
        } else if (words[0] == "element") {
            auto count = words.size() >= 3 ? ParseCount(words[2]) : std::nullopt;
            // Limiting counts to the int range also bounds the vertex count that indices are
            // compared with, so the digit-by-digit arithmetic in IndexBelow stays far from the
            // 64-bit limit.
            if (!count || *count > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                why = "bad element line";
                return false;
            }
            elements.push_back({std::string(words[1]), *count, {}});
        } else if (words[0] == "property") {
            // A property belongs to the element line most recently read, so one must exist before
            // `back()` is called.
            if (elements.empty()) {
                why = "property before any element";
                return false;
            }
            PlyProperty p;
            if (words.size() >= 5 && words[1] == "list") {
                bool isFloat = false;
                p.list = true;
                p.name = words[4];
                p.countSize = TypeSize(words[2], &p.countSigned, &isFloat);
                p.size = TypeSize(words[3], &p.itemSigned, &p.itemFloat);
                // The count type must be an integer, because the walkers use it as a length. Item
                // types may be floating-point here, as texture coordinates are; for face indices
                // they are refused later.
                if (p.countSize == 0 || isFloat || p.size == 0) {
                    why = "bad list property '" + std::string(words[4]) + "'";
                    return false;
                }
            } else if (words.size() >= 3 && words[1] != "list") {
                // Excluding "list" here sends a list line with too few words to the general error
                // instead of treating "list" as the name of a scalar type.
                p.size = TypeSize(words[1]);
                p.name = words[2];
                if (p.size == 0) {
                    why = "unknown property type '" + std::string(words[1]) + "'";
                    return false;
                }
            } else {
                why = "bad property line";
                return false;
            }
            elements.back().properties.push_back(p);
        }
    }
    if (!ended) {
        why = "header has no end_header line";
        return false;
    }
    if (!format) {
        why = "header has no format line";
        return false;
    }
    // Has to come before the body checks: they count on each element having at least one property
    // and on index lists appearing only where the reader takes them.
    if (!CheckPlyElements(elements, why)) {
        return false;
    }
    // This waits until all elements are known, because faces may be declared before the vertices
    // whose count their indices are checked against.
    std::uint64_t vertexCount = 0;
    for (auto& el : elements) {
        if (el.name == "vertex") {
            vertexCount = el.count;
        }
        for (auto& p : el.properties) {
            p.pointIndices = el.name == "face" && p.list && IsVertexListName(p.name);
            // The walkers compare indices as whole numbers, which would be meaningless on the raw
            // bytes of a float.
            if (p.pointIndices && p.itemFloat) {
                why = "face indices of a floating-point type";
                return false;
            }
        }
    }
    // Only the header is searched here, since zero bytes are ordinary data in a binary body.
    if (bytes.substr(0, pos).find('\0') != std::string_view::npos) {
        why = "NUL byte in the header";
        return false;
    }
    if (*format == PlyFormat::Ascii) {
        // VTK's line reader stops a line at a NUL, hiding the words after it.
        if (bytes.find('\0', pos) != std::string_view::npos) {
            why = "NUL byte in an ASCII file";
            return false;
        }
        return CheckAsciiBody(bytes, pos, elements, vertexCount, why);
    }
    return CheckBinaryBody(bytes, pos, *format == PlyFormat::BinaryBig, elements, vertexCount, why);
}

// Lets a file through on one of two grounds: its start is plain text opening with "solid", or it
// is long enough for the triangle count it states. The contents of the triangles are not examined.
bool CheckStlBytes(std::string_view bytes, std::string& why)
{
    // VTK picks its binary or its line reader from a share of non-text bytes at
    // the start. Only a start of plain text beginning with "solid" is sure to reach
    // the line reader, which takes no counts from the file; anything else may reach
    // the binary reader and must hold the triangles its count claims.
    const std::size_t probe = std::min<std::size_t>(bytes.size(), 256);
    // An empty file counts as not text and so ends at the length test below. The loop stops at the
    // first byte outside printable ASCII, tab, CR and LF.
    bool text = probe > 0;
    for (std::size_t i = 0; i < probe && text; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        text = (c >= 0x20 && c <= 0x7e) || c == '\n' || c == '\r' || c == '\t';
    }
    if (text && bytes.substr(0, 5) == "solid") {
        return true;
    }
    // Must precede the read of the count, which occupies bytes 80 to 83.
    if (bytes.size() < 84) {
        why = "binary STL shorter than its 84-byte header";
        return false;
    }
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.data()) + 80;
    const std::uint64_t count = ReadUnsigned(d, 4, false);
    // A binary triangle takes 50 bytes: twelve 4-byte floats and a 2-byte attribute. A file of 184
    // bytes has room for (184 - 84) / 50 = 2, so a count of 3 is refused. Bytes beyond the claimed
    // triangles are accepted.
    const std::uint64_t capacity = (bytes.size() - 84) / 50;
    if (count > capacity) {
        why = "binary STL claims " + std::to_string(count) + " triangles, the file holds " +
              std::to_string(capacity);
        return false;
    }
    return true;
}

namespace {

// "a", "a/b", "a//c" or "a/b/c" as (a, b, c) with 0 for a part left out; false
// for anything else or an index below 1.
bool ParseObjCorner(std::string_view w, std::uint64_t idx[3], int& form)
{
    // `form` records which parts are present, one bit each: "5" gives 1, "5/2" gives 3, "5//7"
    // gives 5 and "5/2/7" gives 7. The caller compares these values between corners. On false both
    // outputs may be partly filled.
    idx[0] = idx[1] = idx[2] = 0;
    form = 0;
    if (w.empty() || w.back() == '/') {  // "a/" makes the reader look for a texture index
        return false;
    }
    int part = 0;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece, which has no slash after it,
    // is handled like the others.
    for (std::size_t i = 0; i <= w.size(); ++i) {
        if (i < w.size() && w[i] != '/') {
            continue;
        }
        // Refuses a fourth piece, as in "1/2/3/4", before it could be written past the end of
        // `idx`.
        if (part > 2) {
            return false;
        }
        const std::string_view piece = w.substr(start, i - start);
        if (!piece.empty()) {
            auto v = ParseCount(piece);
            // ParseCount takes no sign, so relative indices such as "-1" are refused together with
            // 0. That leaves 0 free to mark a part left out.
            if (!v || *v == 0) {
                return false;
            }
            idx[part] = *v;
            form |= 1 << part;
        } else if (part == 0) {
            return false;
        }
        ++part;
        start = i + 1;
    }
    return true;
}

}  // namespace

// Words as VTK's OBJ reader splits them: at any white space.
std::vector<std::string_view> SplitObjWords(std::string_view line)
{
    // CR counts as white space here, so lines ending in CR LF need no trimming first. As in
    // SplitWords, the results are views into `line`.
    std::vector<std::string_view> words;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Compares every index on face, line and point entries with the number of items of its kind in the
// whole file. Lines with other keywords are skipped, apart from the search for NUL bytes. Line
// numbers in `why` start at 1.
bool CheckObjBytes(std::string_view bytes, std::string& why)
{
    // Two passes: first the counts of the items, then the references to them.
    std::uint64_t counts[3] = {0, 0, 0};  // v, vt, vn
    // A face may stand before the vertices it names, so no index can be judged until the first
    // pass has seen the whole file.
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t pos = 0;
        std::string_view line;
        bool tooLong = false;
        std::uint64_t lineNo = 0;
        while (NextLine(bytes, pos, line, tooLong)) {
            ++lineNo;
            if (line.find('\0') != std::string_view::npos) {
                why = "NUL byte on line " + std::to_string(lineNo);
                return false;
            }
            const auto words = SplitObjWords(line);
            if (words.empty()) {
                continue;
            }
            const std::string_view key = words[0];
            // The numbers 0, 1 and 2 index `counts` and match the order of the parts in a corner,
            // which lets the range test below use one loop for all three.
            const int item = key == "v" ? 0 : key == "vt" ? 1 : key == "vn" ? 2 : -1;
            if (item >= 0) {
                if (pass == 1) {
                    continue;
                }
                // Texture coordinates need two numbers, positions and normals three. Further words
                // are allowed but must be numbers as well, so "v 1 2 3 0.5" passes and "v 1 2 3
                // red" does not.
                const std::size_t need = item == 1 ? 2 : 3;
                bool numbers = words.size() >= need + 1;
                for (std::size_t k = 1; numbers && k < words.size(); ++k) {
                    numbers = IsNumberWord(words[k]);
                }
                if (!numbers) {
                    why = "line " + std::to_string(lineNo) + " is not a '" + std::string(key) + "' of numbers";
                    return false;
                }
                ++counts[item];
                continue;
            }
            if (pass == 0 || (key != "f" && key != "l" && key != "p")) {
                continue;
            }
            // Starts anew on each line: the corners of one line must share a form, but "f 1 2 3"
            // may be followed by "f 1/1 2/2 3/3". The value -1 means that no corner has been read
            // yet.
            int faceForm = -1;
            for (std::size_t k = 1; k < words.size(); ++k) {
                std::uint64_t idx[3];
                int form = 0;
                if (!ParseObjCorner(words[k], idx, form)) {
                    why = "line " + std::to_string(lineNo) + " has the index '" + std::string(words[k]) +
                          "' the reader does not take";
                    return false;
                }
                if (faceForm >= 0 && form != faceForm) {
                    why = "line " + std::to_string(lineNo) + " mixes index forms";
                    return false;
                }
                faceForm = form;
                for (int part = 0; part < 3; ++part) {
                    // Indices start at 1, so with 8 vertices 8 is valid and 9 is refused. A part
                    // left out is 0 and passes even when the file has no such items.
                    if (idx[part] > counts[part]) {
                        why = "line " + std::to_string(lineNo) + " names an item the file does not hold";
                        return false;
                    }
                }
            }
        }
    }
    return true;
}
