/*
 * Keeps the tallies of an audit, finding a product by its tag and a list by its index, each record
 * made on first use. Add folds the counts of one part into a total through the same two lookups.
 * Finish belongs after the last Add, since a merge appends new products unsorted.
 */
#include "judge/summary.h"

#include <algorithm>

// The reference holds only until another new tag is added, because push_back may move the records.
ProductCounts& AuditCounts::Of(const char* tag) {
  for (ProductCounts& product : products) {
    if (product.product == tag) return product;
  }
  products.push_back(ProductCounts{tag});
  return products.back();
}

ListCounts& AuditCounts::OfList(uint32_t list) {
  // List 3 on an empty vector makes four records, 0 to 3, all zero.
  if (list >= lists.size()) lists.resize(std::size_t{list} + 1);
  return lists[list];
}

void AuditCounts::Add(const AuditCounts& part) {
  files += part.files;
  ok += part.ok;
  deviates += part.deviates;
  unexpected += part.unexpected;
  missing += part.missing;
  ourfiles_ok += part.ourfiles_ok;
  ourfiles_deviates += part.ourfiles_deviates;
  for (const ProductCounts& product : part.products) {
    ProductCounts& sum = Of(product.product.c_str());
    sum.ok += product.ok;
    sum.deviates += product.deviates;
    sum.missing += product.missing;
  }
  for (uint32_t i = 0; i < part.lists.size(); ++i) {
    ListCounts& sum = OfList(i);
    sum.ok += part.lists[i].ok;
    sum.deviates += part.lists[i].deviates;
    sum.missing += part.lists[i].missing;
  }
}

void AuditCounts::Finish() {
  std::sort(products.begin(), products.end(),
            [](const ProductCounts& a, const ProductCounts& b) { return a.product < b.product; });
}
