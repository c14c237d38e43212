/*
 * Runs the edited project in a DeviceRuntime on the document's root. Init creates the runtime, and
 * the other calls leave it alone while there is none. Accepted edits and loaded projects go
 * through the same full refresh, and Stop, also called by the destructor, ends it.
 */
#include "editor/preview_plugin.h"

#include "controls/kind.h"
#include "editor/document.h"
#include "editor/node.h"
#include "runtime/device_runtime.h"

namespace {

constexpr int kSurfaceWidth = 1024, kSurfaceHeight = 768;

void refresh(DeviceRuntime* rt) {
    rt->NotifyAllItems();
    rt->CompileAll();
    rt->BindAliases();
    rt->RunOnLoadScripts();
    rt->RefreshCurrentInterface();
}

}  // namespace

PreviewPlugin::PreviewPlugin() = default;

PreviewPlugin::~PreviewPlugin() { Stop(); }

int PreviewPlugin::Init() {
    EditorDocument& d = editor_document();
    if (runtime_)
        return 1;
    runtime_ = std::make_unique<DeviceRuntime>();
    runtime_->editor_mode = 1;
    if (!controls_start_runtime(runtime_.get(), d.root, kSurfaceWidth, kSurfaceHeight)) {
        // Dropped when the start fails, so that the other calls see no runtime and a later Init
        // can try again.
        runtime_.reset();
        return 0;
    }
    runtime_->hooks.xml_load = editor_xml_load_callback;
    return 1;
}

int PreviewPlugin::AcceptEdit(const char*) {
    if (runtime_)
        refresh(runtime_.get());
    return 1;
}

void PreviewPlugin::ProjectReset() {
    if (runtime_)
        runtime_->Reset();
}

void PreviewPlugin::ProjectLoaded() {
    if (runtime_)
        refresh(runtime_.get());
}

void PreviewPlugin::Tick() {
    if (runtime_)
        runtime_->Tick();
}

void PreviewPlugin::Stop() {
    if (runtime_) {
        runtime_->Stop();
        runtime_.reset();
    }
}
