#include "markup/name_cache.h"

namespace markup {

namespace {

bool is_script(const std::string& name) { return name.size() == 6 && std::memcmp(name.data(), "script", 6) == 0; }

}  // namespace

// A name whose slot holds another may sit in another slot of its group of
// four (the slots that differ in the two lowest bits), so that a few names
// of a document that hash alike do not evict each other over and over. A
// name in none of them takes the first empty one from its own slot on, else
// its own.
const std::string& NameCache::miss(std::size_t i, Key k, const char* p, std::size_t size, int& id, bool& script) {
  for (std::size_t step = 1; step < 4; ++step) {
    if (holds(i ^ step, k, p, size)) return hit(i ^ step, id, script);
  }
  for (std::size_t step = 0; step < 4; ++step) {
    if (!filled_[i ^ step]) {
      i ^= step;
      break;
    }
  }
  filled_[i] = true;
  any_filled_ = true;
  Slot& s = slot_[i];
  s.words[0] = k.w0;
  s.words[1] = k.w1;
  s.size = static_cast<std::uint16_t>(size);
  strings_[i].rest.assign(p + (size > 16 ? 16 : size), size > 16 ? size - 16 : 0);
  strings_[i].lower.assign(p, size);
  ascii::lower_in_place(strings_[i].lower);
  s.id = id_of(strings_[i].lower);
  s.script = is_script(strings_[i].lower);
  id = s.id;
  script = s.script;
  return strings_[i].lower;
}

const std::string& NameCache::long_name(const char* p, std::size_t size, int& id, bool& script) {
  long_name_.assign(p, size);
  ascii::lower_in_place(long_name_);
  id = id_of(long_name_);
  script = false;  // longer than "script"
  return long_name_;
}

std::size_t NameCache::index_hash(const std::string& name) {
  std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * fnv_prime;
  return static_cast<std::size_t>((h * fibonacci_multiplier) >> 55);  // 9 bits: index_slots
}

int NameCache::exact_id_of(const std::string& name) const {
  for (std::size_t i = index_hash(name);; i = (i + 1) % index_slots) {
    const int id = index_[i];
    if (id == 0) break;
    if (watched_[static_cast<std::size_t>(id) - 1] == name) return id;
  }
  for (std::size_t i = index_full; i < watched_.size(); ++i) {
    if (watched_[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A name watched exactly, else the first watched prefix ("wp:*") it starts with.
int NameCache::id_of(const std::string& name) const {
  if (const int id = exact_id_of(name)) return id;
  for (const int id : prefixes_) {
    const std::string& w = watched_[static_cast<std::size_t>(id) - 1];
    if (name.size() >= w.size() && name.compare(0, w.size() - 1, w, 0, w.size() - 1) == 0) return id;
  }
  return 0;
}

int NameCache::watch(const std::string& name) {
  if (const int id = exact_id_of(name)) return id;
  watched_.push_back(name);
  const int id = static_cast<int>(watched_.size());
  if (watched_.size() <= index_full) {
    std::size_t i = index_hash(name);
    while (index_[i] != 0) i = (i + 1) % index_slots;
    index_[i] = static_cast<std::uint16_t>(id);
  }
  if (!name.empty() && name.back() == '*') prefixes_.push_back(id);
  for (std::size_t i = 0; any_filled_ && i < slots; ++i) {
    if (filled_[i]) slot_[i].id = id_of(strings_[i].lower);  // cached before it was watched
  }
  return id;
}

}  // namespace markup
