#pragma once
// Vertex value lists crossing to the host as KXPointValue records. The arrays come
// from the library heap and go back through KXFreePointValue. A record keeps its
// pointers after it is freed, so the library remembers which array pairs it handed
// out and has not been given back yet: a host that frees a record and then passes it
// in again must not make the library free the same arrays twice, nor arrays that the
// heap has since handed to another record at the same addresses.
#include <cstdint>
#include <vector>

#include "engine/frame/Odontex.h"

namespace quarra {

// Fills the record with new arrays holding the entries (the record's old arrays are
// left alone). False, with the record untouched, when memory runs out.
bool HandOverPointValues(KXPointValue& record, const std::vector<std::int32_t>& indices,
                         const std::vector<float>& values);

enum class PointValueOwner {
  kAny,     // the host gives the arrays back, through whichever copy of the record
  kRecord,  // the library refills this record: only arrays it handed to this record
};

// Gives back the record's arrays when they are a pair the library handed out and that
// is still out (handed to this very record, with kRecord); anything else is left
// alone. The record's fields are not changed.
void ReleaseHandedOutPointValues(const KXPointValue& record, PointValueOwner owner = PointValueOwner::kAny);

// Array pairs handed out and not yet given back.
std::size_t HandedOutPointValueCount();

}  // namespace quarra
