// The far heap functions of the runtime library, on the current machine.
#include "pc/dos/far_heap.h"
#include "pc/dos/rtl.h"
#include "pc/machine.h"

namespace pc {

// Hands the program's far heap calls to the heap of the current machine. Allocating, freeing and
// measuring first pass an interrupt point, so an interrupt may be served before the heap is
// touched. The two address conversions have no such point and go straight to the heap.
void* farmalloc(std::uint32_t bytes) {
    Machine& m = machine();
    m.point(kCostService);
    m.note_work();
    return m.far_heap().alloc(bytes);
}

void* farmalloc_record(std::uint32_t dos_bytes, std::size_t host_bytes, std::size_t host_align) {
    Machine& m = machine();
    m.point(kCostService);
    m.note_work();
    return m.far_heap().alloc_record(dos_bytes, host_bytes, host_align);
}

void farfree(void* p) {
    Machine& m = machine();
    m.point(kCostService);
    m.note_work();
    m.far_heap().free(p);
}

std::uint32_t farcoreleft() {
    Machine& m = machine();
    m.point(kCostService);
    return m.far_heap().coreleft();
}

FarAddr far_address(const void* p) {
    return machine().far_heap().far_address(p);
}

void* far_pointer(FarAddr a) {
    return machine().far_heap().far_pointer(a);
}

}  // namespace pc
