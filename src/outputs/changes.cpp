/*
 * Turns a verdict's set of differing fields into pairs of texts, expected and found. ChangesOf
 * walks the field table and, for each field the verdict marks, reads the found side from the audit
 * and the expected side from the entry the verdict points at. Both sides go through the same small
 * formatters, so a pair differs by its values and not by its layout. ChangesText then joins the
 * pairs into one line.
 */
#include "outputs/changes.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "basics/dates.h"
#include "basics/entry_type.h"
#include "basics/text.h"

namespace {

constexpr char kNone[] = "none";

// Trailing blanks are padding and not part of the version: "1.2 " shows as "1.2", and a version of
// blanks alone counts as absent.
std::string VersionText(const char* version) {
  std::string text(version);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? kNone : ShownName(text);
}

// The high half of each byte comes first, so the byte 0x3f gives "3f"; every byte takes exactly
// two digits.
std::string HexOf(const uint8_t* bytes, std::size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

std::string ModeText(uint32_t mode) {
  char text[16];
  // At least four octal digits: 0644 keeps its leading zero, and a set-user-ID 04755 prints as
  // "4755". A 32-bit value needs at most 11 digits, so the buffer holds any mode.
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string DeviceText(uint32_t major, uint32_t minor) {
  return std::to_string(major) + "," + std::to_string(minor);
}

// A design's date (years since 1900) in `format`, or ISO 8601 ("?" for a
// day no calendar has).
std::string DateValue(int16_t day, int16_t month, int16_t year, const DateFormat* format) {
  if (format != nullptr) return FormatDate(*format, day, month, year).c_str();
  std::string date = RecordDate(day, month, year);
  return date.empty() ? "?" : date;
}

// Bytes 0 to 3 and 12 to 15, eight hex digits on each side of the dots.
std::string Md5Text(const uint8_t (&md5)[16]) { return HexOf(md5, 4) + ".." + HexOf(md5 + 12, 4); }

// A file's value of a field of its version resource or its packages, or
// (`shipped`) the digest its package shipped.
std::string ProvenanceValue(const ProvenanceDetails* p, DifferingField field, bool shipped) {
  if (p == nullptr) return kNone;
  // One flag stands for both resource versions, so a version made of zeros still shows as a
  // version and is not mistaken for an absent one.
  const bool versions = p->has_resource_versions;
  switch (field) {
    case kDiffersFileVersion:
      return versions ? ResourceVersionText(p->file_version) : kNone;
    case kDiffersProductVersion:
      return versions ? ResourceVersionText(p->product_version) : kNone;
    case kDiffersPackage:
      return p->package.empty() ? kNone : ShownName(p->package);
    case kDiffersPackageVersion:
      return p->package_version.empty() ? kNone : ShownName(p->package_version);
    case kDiffersMd5:
      // The one field has two sources: the sum the package shipped is the expected side, the sum
      // of the file itself the found side.
      if (shipped) return p->has_shipped_md5 ? Md5Text(p->shipped_md5) : kNone;
      return p->has_md5 ? Md5Text(p->md5) : kNone;
    default:
      return kNone;
  }
}

// The text a path list holds, "none" where it holds none.
std::string ListedText(const std::string& text) { return text.empty() ? kNone : ShownName(text); }

// The found entry's value of one field.
std::string FoundValue(const Audit& audit, const FoundFile& f, DifferingField field,
                       const DateFormat* format) {
  const std::optional<FileDetails> d = audit.DetailsOf(f);
  const SpecialDetails* special = audit.SpecialOf(f);
  // Mode, owner and group are present or absent together. Without this flag an unread owner would
  // show as 0, which is a real user number.
  bool mode = d.has_value() && d->has_mode;
  switch (field) {
    case kDiffersType:
      return std::string(TypeName(f.type));
    case kDiffersSize:
      return std::to_string(f.size);
    case kDiffersDate:
      return DateValue(f.day(), f.month(), f.year(), format);
    case kDiffersTime:
      return IsoTime(f.mtime);
    case kDiffersVersion:
      return VersionText(f.version);
    case kDiffersContent:
      return d.has_value() && d->has_digest ? ShortDigest(d->digest) : kNone;
    case kDiffersMode:
      return mode ? ModeText(d->mode) : kNone;
    case kDiffersOwner:
      return mode ? std::to_string(d->owner) : kNone;
    case kDiffersGroup:
      return mode ? std::to_string(d->group) : kNone;
    case kDiffersTarget:
      return special != nullptr ? ShownName(special->target) : kNone;
    case kDiffersDevice:
      return special != nullptr ? DeviceText(special->major, special->minor) : kNone;
    case kDiffersFileVersion:
    case kDiffersProductVersion:
    case kDiffersPackage:
    case kDiffersPackageVersion:
    case kDiffersMd5:
      return ProvenanceValue(audit.ProvenanceOf(f), field, false);
  }
  return kNone;
}

// The value a path-list entry holds.
std::string ListedValue(const ReferenceEntry& r, DifferingField field) {
  // Dereferenced without a check, so only entries that come from a path list may be passed. Size
  // and version are read from the reference entry itself, the other fields from this record.
  const ListedFile& l = *r.listed;
  switch (field) {
    case kDiffersType:
      return std::string(TypeName(l.type));
    case kDiffersSize:
      return std::to_string(r.size);
    case kDiffersTime:
      return IsoTime(l.mtime);
    case kDiffersVersion:
      return VersionText(r.version);
    case kDiffersContent:
      return l.has_digest ? ShortDigest(l.digest) : kNone;
    case kDiffersMode:
      return l.has_mode ? ModeText(l.mode) : kNone;
    case kDiffersOwner:
      return l.has_mode ? std::to_string(l.owner) : kNone;
    case kDiffersGroup:
      return l.has_mode ? std::to_string(l.group) : kNone;
    case kDiffersTarget:
      return l.target.empty() ? kNone : ShownName(l.target);
    case kDiffersDevice:
      return l.has_device ? DeviceText(l.major, l.minor) : kNone;
    case kDiffersFileVersion:
      return l.provenance ? ListedText(l.provenance->file_version) : kNone;
    case kDiffersProductVersion:
      return l.provenance ? ListedText(l.provenance->product_version) : kNone;
    case kDiffersPackage:
      return l.provenance ? ListedText(l.provenance->package) : kNone;
    case kDiffersPackageVersion:
      return l.provenance ? ListedText(l.provenance->package_version) : kNone;
    // A path-list entry gives its time through kDiffersTime, and ExpectedValue answers the MD5
    // before it gets here, so neither has a value to show.
    case kDiffersDate:
    case kDiffersMd5:
      break;
  }
  return kNone;
}

// The value an [OURFILES] or design-format entry holds: size, date, version.
template <typename Entry>
std::string DesignValue(const Entry& e, DifferingField field, const DateFormat* format) {
  // Works for both entry types because they name these members alike; a field they do not hold
  // gives "none".
  switch (field) {
    case kDiffersSize:
      return std::to_string(e.size);
    case kDiffersDate:
      return DateValue(e.day, e.month, e.year, format);
    case kDiffersVersion:
      return VersionText(e.version);
    default:
      return kNone;
  }
}

// The value the entry a verdict names holds of `field`; the MD5 from the
// package that shipped the file.
std::string ExpectedValue(const Audit& audit, const FoundFile& f, const Verdict& verdict,
                          DifferingField field, const DateFormat* format) {
  // Must come before the switch: the shipped sum is kept with the found file's provenance, not in
  // an entry, so the verdict's list does not matter for it.
  if (field == kDiffersMd5) return ProvenanceValue(audit.ProvenanceOf(f), field, true);
  // The entry number is an index into the list named here; the same number in another list is a
  // different entry.
  switch (verdict.list) {
    case EntryList::kExpected:
      return DesignValue(*audit.expected[verdict.entry], field, format);
    case EntryList::kReferences:
      return DesignValue(*audit.references[verdict.entry], field, format);
    case EntryList::kListed:
      return ListedValue(*audit.listed[verdict.entry], field);
    // No list is indexed for a package verdict; its MD5 was answered above, and other fields have
    // no expected value.
    case EntryList::kPackage:
      break;
  }
  return kNone;
}

}  // namespace

std::string ShortDigest(const uint8_t (&digest)[32]) {
  // Bytes 0 to 3 and 28 to 31 of the 32, so the text is always 18 characters long. Two digests
  // that differ only in the middle bytes show the same text.
  return HexOf(digest, 4) + ".." + HexOf(digest + 28, 4);
}

std::vector<FieldChange> ChangesOf(const Audit& audit, const FoundFile& f, const Verdict& verdict,
                                   const DateFormat* format) {
  std::vector<FieldChange> changes;
  // An unexpected file has no entry to compare with, so the verdict's entry number must not be
  // followed.
  if (verdict.kind == VerdictKind::kOk || verdict.kind == VerdictKind::kUnexpected) {
    return changes;
  }
  // Walking the table, not the bits, fixes the order of the changes. Each field is one bit of the
  // verdict's mask, so a mask with two of the table's fields set gives two changes.
  for (const FieldName& name : kFieldNames) {
    if ((verdict.differs & name.field) == 0) continue;
    FieldChange change{name.name, {}, FoundValue(audit, f, name.field, format)};
    change.expected = ExpectedValue(audit, f, verdict, name.field, format);
    changes.push_back(std::move(change));
  }
  return changes;
}

std::string ChangesText(const std::vector<FieldChange>& changes) {
  std::string text;
  for (const FieldChange& change : changes) {
    // The text is empty only before the first change, so the comma goes between changes and never
    // at an end: "size 10 -> 12, mode 0644 -> 0600". No changes give an empty text, which
    // AcceptInto takes to mean that the entry stays as it is.
    if (!text.empty()) text += ", ";
    text += change.field;
    text += ' ';
    text += change.expected;
    text += " -> ";
    text += change.found;
  }
  return text;
}
