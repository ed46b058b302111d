// The counts of an audit: files per verdict, per [OURFILES] and per product,
// counted once by the judge as it judges. The report's strict status, the
// results, the page and the metrics all read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The counts of one product: files that agree with one of its entries,
// files that deviate from its entries, its entries that no file has.
struct ProductCounts {
  std::string product;  // the product tag
  long ok = 0;
  long deviates = 0;
  long missing = 0;
};

// The counts of one [PRODUCTS] list, by its index (ReferenceEntry::list):
// files judged against one of its entries that agree with it and that
// deviate from it, and its entries that no file has.
struct ListCounts {
  long ok = 0;
  long deviates = 0;
  long missing = 0;
};

struct AuditCounts {
  long files = 0;
  long ok = 0;
  long deviates = 0;
  long unexpected = 0;
  long missing = 0;
  long ourfiles_ok = 0;                 // files judged against [OURFILES]
  long ourfiles_deviates = 0;           //
  std::vector<ProductCounts> products;  // sorted by tag once the audit is judged
  std::vector<ListCounts> lists;        // by list index; a list no file met may be missing

  // Files not ok, and missing entries.
  long NotOk() const { return deviates + unexpected + missing; }
  // The counts of the product tagged `tag`, made when it has none yet.
  ProductCounts& Of(const char* tag);
  // The counts of the list of index `list`, made (with those before it) when
  // it has none yet.
  ListCounts& OfList(uint32_t list);
  // Adds the counts of `part` (of other files).
  void Add(const AuditCounts& part);
  // Sorts the products by tag.
  void Finish();
};
