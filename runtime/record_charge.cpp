/*
 * Members under construction add their bytes to the build open on this thread, and Settle charges
 * the sum in one call. On refusal the record must be destroyed while its build is still open, so
 * that its members find refused_ set and release nothing. Builds nest through outer_, so they must
 * end in reverse order.
 */
#include "runtime/record_charge.h"

#include "runtime/device_runtime.h"

namespace {
thread_local RecordBuild* g_building = nullptr;
}  // namespace

RecordBuild::RecordBuild(const void* block, size_t size) {
    // Without a runtime nothing is counted, the block included.
    if (!runtime_current())
        return;
    begin_ = reinterpret_cast<uintptr_t>(block);
    end_ = begin_ + size;
    outer_ = g_building;
    g_building = this;
    open_ = true;
}

RecordBuild::~RecordBuild() {
    if (open_)
        g_building = outer_;
}

bool RecordBuild::Covers(const void* member) const {
    uintptr_t at = reinterpret_cast<uintptr_t>(member);
    // Half-open range: for 64 bytes at 1000, 1063 is inside and 1064 is not.
    return at >= begin_ && at < end_;
}

bool RecordBuild::Settle() {
    DeviceRuntime* rt = open_ ? runtime_current() : nullptr;
    if (!rt || !pending_ || rt->budget.ChargeRecord(pending_))
        return true;
    refused_ = true;
    return false;
}

RecordCharge::RecordCharge(size_t bytes) {
    RecordBuild* build = g_building;
    if (!build || build->refused_ || bytes == 0 || !build->Covers(this))
        return;
    bytes_ = uint32_t(bytes);
    build->pending_ += bytes;
}

RecordCharge::~RecordCharge() {
    if (!bytes_)
        return;
    RecordBuild* build = g_building;
    if (build && build->refused_ && build->Covers(this))
        return;
    if (DeviceRuntime* rt = runtime_current())
        rt->budget.Release(bytes_);
}
