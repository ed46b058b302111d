// The store's lists sorted by name: a stable sort (bytes compared as
// unsigned values, like strcmp, so records of equal names keep their order)
// on the run's workers, the list relinked in the new order, and the new
// order kept as an array for the judge.
#pragma once

#include <vector>

#include "records/store.h"

class Workers;

// Each sorts its list in place (its head becomes the first record; the tail
// is left alone: nothing is appended after a sort) and keeps the order in
// the store's sorted array (8 bytes a record). A sort takes 16 bytes a
// record while it runs.
void SortFound(RecordStore& store, Workers* workers);
void SortExpected(RecordStore& store, Workers* workers);
void SortReferences(RecordStore& store, Workers* workers);

// A list in its sorted order as an array, handed over once: the store's
// array when it holds the list from its head on, else made by a walk of the
// list. A sorted list of many records lies all over memory, and a walk of
// it waits for memory at every record.
std::vector<const FoundFile*> TakeSortedFound(RecordStore& store);
std::vector<const ExpectedFile*> TakeSortedExpected(RecordStore& store);
std::vector<const ReferenceEntry*> TakeSortedReferences(RecordStore& store);
