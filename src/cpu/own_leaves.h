// Reading a machine's processors for what is each one's own: the first
// processor of each kind is recorded in full, every other one only for the
// leaves whose answers differ from one processor to the next (its place,
// its caches' sharing, its kind), and the rest of its record is its kind's.
// Hosted code, never in the DLL; the walk and the tests decide alike here.
#pragma once

#include <vector>

#include "cpu/processor.h"
#include "cpu/recorded_processor.h"

namespace vornix {

// Reads on `cpu` the leaves and subleaves of `reference` that answer per
// processor (AnswersPerProcessor), those `own` does not hold yet, into
// `own`; and XCR0, where the reference has it. The subleaves are the
// reference's: a processor of its kind ends its lists where it does.
void ReadOwnLeaves(Processor& cpu, const CpuidRecord& reference, CpuidRecord& own);

// Whether `own`'s answers are `reference`'s but for the fields each
// processor has of its own (the catalogue's kept bits): then `own` is a
// processor of the reference's kind. Every leaf of `own` must be in the
// reference.
bool SameKind(const CpuidRecord& own, const CpuidRecord& reference);

// What a full record of `own`'s processor holds: its kind's record with its
// own leaves, its XCR0 and its kernel's flags line in place of the kind's.
CpuidRecord Completed(const CpuidRecord& own, const CpuidRecord& reference);

// One processor as a walk reads it, one after another: in full where none
// of `kinds` (the records read in full so far, the first processor's first)
// is of its kind, and then added to them; otherwise its own leaves alone,
// completed from its kind's record. The walk's threads decide with the same
// calls.
CpuidRecord RecordForItsKind(Processor& cpu, std::vector<CpuidRecord>& kinds);

}  // namespace vornix
