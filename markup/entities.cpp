// Character references: the table of named references and the one-pass
// decoder. Every replacement is no longer than the reference it replaces, so
// the decoder writes behind its read position inside the same string.

#include <cstring>
#include <mutex>

#include "base/ascii.h"
#include "encoding/utf8.h"
#include "markup/html_parser.h"

std::map<std::string, std::uint32_t, std::less<>> HtmlParser::named_ents;

// The 252 references of HTML 4.01 (HTMLlat1, HTMLsymbol, HTMLspecial) and
// "apos", in ascending order of code point.
const HtmlParser::NamedEntity HtmlParser::ent_tab[] = {
    {"quot", 34},      {"amp", 38},      {"apos", 39},      {"lt", 60},       {"gt", 62},       {"nbsp", 160},
    {"iexcl", 161},    {"cent", 162},    {"pound", 163},    {"curren", 164},  {"yen", 165},     {"brvbar", 166},
    {"sect", 167},     {"uml", 168},     {"copy", 169},     {"ordf", 170},    {"laquo", 171},   {"not", 172},
    {"shy", 173},      {"reg", 174},     {"macr", 175},     {"deg", 176},     {"plusmn", 177},  {"sup2", 178},
    {"sup3", 179},     {"acute", 180},   {"micro", 181},    {"para", 182},    {"middot", 183},  {"cedil", 184},
    {"sup1", 185},     {"ordm", 186},    {"raquo", 187},    {"frac14", 188},  {"frac12", 189},  {"frac34", 190},
    {"iquest", 191},   {"Agrave", 192},  {"Aacute", 193},   {"Acirc", 194},   {"Atilde", 195},  {"Auml", 196},
    {"Aring", 197},    {"AElig", 198},   {"Ccedil", 199},   {"Egrave", 200},  {"Eacute", 201},  {"Ecirc", 202},
    {"Euml", 203},     {"Igrave", 204},  {"Iacute", 205},   {"Icirc", 206},   {"Iuml", 207},    {"ETH", 208},
    {"Ntilde", 209},   {"Ograve", 210},  {"Oacute", 211},   {"Ocirc", 212},   {"Otilde", 213},  {"Ouml", 214},
    {"times", 215},    {"Oslash", 216},  {"Ugrave", 217},   {"Uacute", 218},  {"Ucirc", 219},   {"Uuml", 220},
    {"Yacute", 221},   {"THORN", 222},   {"szlig", 223},    {"agrave", 224},  {"aacute", 225},  {"acirc", 226},
    {"atilde", 227},   {"auml", 228},    {"aring", 229},    {"aelig", 230},   {"ccedil", 231},  {"egrave", 232},
    {"eacute", 233},   {"ecirc", 234},   {"euml", 235},     {"igrave", 236},  {"iacute", 237},  {"icirc", 238},
    {"iuml", 239},     {"eth", 240},     {"ntilde", 241},   {"ograve", 242},  {"oacute", 243},  {"ocirc", 244},
    {"otilde", 245},   {"ouml", 246},    {"divide", 247},   {"oslash", 248},  {"ugrave", 249},  {"uacute", 250},
    {"ucirc", 251},    {"uuml", 252},    {"yacute", 253},   {"thorn", 254},   {"yuml", 255},    {"OElig", 338},
    {"oelig", 339},    {"Scaron", 352},  {"scaron", 353},   {"Yuml", 376},    {"fnof", 402},    {"circ", 710},
    {"tilde", 732},    {"Alpha", 913},   {"Beta", 914},     {"Gamma", 915},   {"Delta", 916},   {"Epsilon", 917},
    {"Zeta", 918},     {"Eta", 919},     {"Theta", 920},    {"Iota", 921},    {"Kappa", 922},   {"Lambda", 923},
    {"Mu", 924},       {"Nu", 925},      {"Xi", 926},       {"Omicron", 927}, {"Pi", 928},      {"Rho", 929},
    {"Sigma", 931},    {"Tau", 932},     {"Upsilon", 933},  {"Phi", 934},     {"Chi", 935},     {"Psi", 936},
    {"Omega", 937},    {"alpha", 945},   {"beta", 946},     {"gamma", 947},   {"delta", 948},   {"epsilon", 949},
    {"zeta", 950},     {"eta", 951},     {"theta", 952},    {"iota", 953},    {"kappa", 954},   {"lambda", 955},
    {"mu", 956},       {"nu", 957},      {"xi", 958},       {"omicron", 959}, {"pi", 960},      {"rho", 961},
    {"sigmaf", 962},   {"sigma", 963},   {"tau", 964},      {"upsilon", 965}, {"phi", 966},     {"chi", 967},
    {"psi", 968},      {"omega", 969},   {"thetasym", 977}, {"upsih", 978},   {"piv", 982},     {"ensp", 8194},
    {"emsp", 8195},    {"thinsp", 8201}, {"zwnj", 8204},    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},
    {"ndash", 8211},   {"mdash", 8212},  {"lsquo", 8216},   {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},
    {"rdquo", 8221},   {"bdquo", 8222},  {"dagger", 8224},  {"Dagger", 8225}, {"bull", 8226},   {"hellip", 8230},
    {"permil", 8240},  {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254},
    {"frasl", 8260},   {"euro", 8364},   {"image", 8465},   {"weierp", 8472}, {"real", 8476},   {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592},   {"uarr", 8593},    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},
    {"crarr", 8629},   {"lArr", 8656},   {"uArr", 8657},    {"rArr", 8658},   {"dArr", 8659},   {"hArr", 8660},
    {"forall", 8704},  {"part", 8706},   {"exist", 8707},   {"empty", 8709},  {"nabla", 8711},  {"isin", 8712},
    {"notin", 8713},   {"ni", 8715},     {"prod", 8719},    {"sum", 8721},    {"minus", 8722},  {"lowast", 8727},
    {"radic", 8730},   {"prop", 8733},   {"infin", 8734},   {"ang", 8736},    {"and", 8743},    {"or", 8744},
    {"cap", 8745},     {"cup", 8746},    {"int", 8747},     {"there4", 8756}, {"sim", 8764},    {"cong", 8773},
    {"asymp", 8776},   {"ne", 8800},     {"equiv", 8801},   {"le", 8804},     {"ge", 8805},     {"sub", 8834},
    {"sup", 8835},     {"nsub", 8836},   {"sube", 8838},    {"supe", 8839},   {"oplus", 8853},  {"otimes", 8855},
    {"perp", 8869},    {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},  {"lfloor", 8970}, {"rfloor", 8971},
    {"lang", 9001},    {"rang", 9002},   {"loz", 9674},     {"spades", 9824}, {"clubs", 9827},  {"hearts", 9829},
    {"diams", 9830},   {nullptr, 0},
};

namespace {

std::once_flag named_ents_once;

constexpr std::size_t longest_entity_name = 8;  // "thetasym", "alefsym"...
constexpr std::uint64_t above_32_bits = 0x100000000ULL;

// The five references that XML predefines, which are nearly all that office
// documents use, answered without the map. Their code points are those of
// ent_tab, which fills the map once and is never changed.
std::uint32_t xml_predefined(std::string_view name) {
  switch (name.size()) {
    case 2:
      if (name == "lt") return 60;
      if (name == "gt") return 62;
      break;
    case 3:
      if (name == "amp") return 38;
      break;
    case 4:
      if (name == "quot") return 34;
      if (name == "apos") return 39;
      break;
  }
  return 0;
}

// What a reference starting at '&' stands for: its value (0 when it stays as
// written) and the position one past it (after the optional ';').
struct Reference {
  std::uint64_t value;
  std::size_t end;
};

// A reference looks like "&name;", "&#123;" or "&#x7B;", the ';' optional.
// Digits accumulate with saturation: whatever does not fit in 32 bits counts
// as a value above 0x1FFFFF, which removes the reference. `r` is one past
// the '#'.
inline Reference read_number(const char* s, std::size_t n, std::size_t r) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::uint64_t v = 0;
  if (r < n && (at(r) & ~0x20u) == 'X') {
    ++r;
    for (; r < n && ascii::is_xdigit(at(r)); ++r) {
      if (v < above_32_bits) v = v * 16 + ascii::hex_value(at(r));
    }
  } else {
    for (; r < n && ascii::is_digit(at(r)); ++r) {
      if (v < above_32_bits) v = v * 10 + (at(r) - '0');
    }
  }
  if (r < n && s[r] == ';') ++r;
  return {v, r};
}

// A named reference: its name is the longest run of ASCII letters and digits
// after the '&' at `amp`.
Reference read_name(const char* s, std::size_t n, std::size_t amp) {
  std::size_t r = amp + 1;
  while (r < n && ascii::is_alnum(static_cast<unsigned char>(s[r]))) ++r;
  const std::string_view word(s + amp + 1, r - amp - 1);
  std::uint64_t v = xml_predefined(word);
  if (v == 0 && word.size() <= longest_entity_name) {
    auto it = HtmlParser::named_ents.find(word);
    if (it != HtmlParser::named_ents.end()) v = it->second;
  }
  if (r < n && s[r] == ';') ++r;
  return {v, r};
}

// The reference at s[amp] == '&'. The five predefined references written out
// with their ';' ("&amp;"...), which are nearly all the named ones that XML
// text holds, are told by the bytes after the '&' alone: their names end at
// the ';', as the general rule has it. Numbers are read inline too.
inline Reference read_reference(const char* s, std::size_t n, std::size_t amp) {
  if (n - amp >= 6) {
    const char* q = s + amp + 1;
    switch (q[0]) {
      case '#':
        return read_number(s, n, amp + 2);
      case 'a':
        if (q[1] == 'm' && q[2] == 'p' && q[3] == ';') return {38, amp + 5};
        if (q[1] == 'p' && q[2] == 'o' && q[3] == 's' && q[4] == ';') return {39, amp + 6};
        break;
      case 'l':
        if (q[1] == 't' && q[2] == ';') return {60, amp + 4};
        break;
      case 'g':
        if (q[1] == 't' && q[2] == ';') return {62, amp + 4};
        break;
      case 'q':
        if (q[1] == 'u' && q[2] == 'o' && q[3] == 't' && q[4] == ';') return {34, amp + 6};
        break;
      default:
        break;
    }
  } else if (amp + 1 < n && s[amp + 1] == '#') {
    return read_number(s, n, amp + 2);
  }
  return read_name(s, n, amp);
}

// Writes the character of a reference's value as UTF-8 at `out` and returns
// its size; nothing for a value above 0x1FFFFF.
inline unsigned encode(std::uint64_t value, char* out) {
  if (value < 0x80) {
    *out = static_cast<char>(value);
    return 1;
  }
  return Tavrik::Common::nonascii_to_utf8(value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(value), out);
}

using Step = HtmlParser::ReferenceStep;

}  // namespace

HtmlParser::ReferenceStep HtmlParser::reference_step(const char* s, std::size_t n, std::size_t r) {
  const Reference ref = read_reference(s, n, r);
  Step st{};
  st.end = st.resume = ref.end;
  if (ref.value == 0) {
    st.stays = true;
    return st;
  }
  st.size = encode(ref.value, st.bytes);
  if (st.size == 0 && ref.end < n) st.resume = ref.end + 1;
  return st;
}

void HtmlParser::fill_named_ents() {
  std::call_once(named_ents_once, [] {
    if (!named_ents.empty()) return;
    for (const NamedEntity* e = ent_tab; e->name != nullptr; ++e) named_ents[e->name] = e->cp;
  });
}

void HtmlParser::decode_entities(std::string& s) {
  const char* first = static_cast<const char*>(std::memchr(s.data(), '&', s.size()));
  if (first == nullptr) return;
  s.resize(decode_entities_in_place(&s[0], s.size(), static_cast<std::size_t>(first - s.data())));
}

std::size_t HtmlParser::decode_entities_in_place(char* b, std::size_t n, std::size_t amp) {
  std::size_t w = amp;  // write position
  std::size_t r = amp;  // read position, on '&'
  // Moves [from, to) down to the write position.
  const auto keep = [&](std::size_t from, std::size_t to) {
    if (w != from) std::memmove(b + w, b + from, to - from);
    w += to - from;
  };
  for (;;) {
    const Reference ref = read_reference(b, n, r);
    if (ref.value == 0) {
      keep(r, ref.end);  // stays as written; the scan resumes after it
      r = ref.end;
    } else {
      // The UTF-8 form is no longer than the reference, whose bytes are
      // read already: it lands behind the read position.
      const std::size_t size = encode(ref.value, b + w);
      w += size;
      r = ref.end;
      if (size == 0 && r < n) {  // the byte after a removed reference is kept unlooked-at
        keep(r, r + 1);
        ++r;
      }
    }
    const void* next = std::memchr(b + r, '&', n - r);
    const std::size_t stop = next != nullptr ? static_cast<std::size_t>(static_cast<const char*>(next) - b) : n;
    keep(r, stop);
    if (stop == n) return w;
    r = stop;
  }
}
