// The survey of a whole run: every directory of the list for every ending,
// each directory listed once for all its endings, and a dot on standard
// error after every directory/ending pair.
//
// The work is read ahead (read_ahead.h) in tasks of whole directories: a
// task lists one directory and surveys the entries that match an ending (in
// a large directory the first batch of them; the others are batches of
// their own). The run's workers take the tasks from their shared queue one
// after the other, a bounded number of directories ahead, while this thread
// commits the results in exactly the order of a survey on one thread; with
// no workers it does every task itself as it commits it. There is one commit
// path for every job count, so the records, the dots and the order of
// everything are the same for every job count.
#pragma once

#include <functional>
#include <vector>

struct Dir;
class SubtreeExpansion;

// `subtrees`: directory lines whose subtrees are yet to be expanded
// (ReadIni's deferred ones); their records are surveyed as they are
// appended. `before_files`, when given, is called once the expansion is
// under way and before the first file is read. `take_lists`, when given,
// takes the product lists unless `wait` is false and they are still being
// read, and says whether it took them: until then, what the survey writes
// is held, and it is written once they are taken.
void SurveyAll(std::vector<Dir*> subtrees = {},
               const std::function<void(SubtreeExpansion&)>& before_files = {},
               const std::function<bool(bool wait)>& take_lists = {});

// The directories the last SurveyAll() could not reach at all (their paths
// too long for the host), each named on standard error: deviations for
// --strict.
long UnreachedFolders();
