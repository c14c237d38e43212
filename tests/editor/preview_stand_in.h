// The smallest plug-in the editor core's tests run with: the edited project
// in a surface runtime on the editor's root (the preview), every edit
// accepted and the runtime refreshed after it. The editor core cannot use
// the device plug-in (a higher layer); its own suite tests that.
#pragma once

#include <memory>

#include "controls/kind.h"
#include "editor/document.h"
#include "editor/node.h"
#include "editor/plugin.h"
#include "runtime/device_runtime.h"

class PreviewPlugin : public EditorPlugin {
public:
    ~PreviewPlugin() override { Stop(); }
    int Init() override {
        if (runtime_)
            return 1;
        runtime_ = std::make_unique<DeviceRuntime>();
        runtime_->editor_mode = 1;
        runtime_->link.udp_port = 0;  // side by side with other suites
        if (!controls_start_runtime(runtime_.get(), editor_document().root, 1024, 768)) {
            runtime_.reset();
            return 0;
        }
        runtime_->hooks.xml_load = editor_xml_load_callback;
        return 1;
    }
    int AcceptEdit(const char*) override {
        if (runtime_)
            refresh();
        return 1;
    }
    void ProjectReset() override {
        if (runtime_)
            runtime_->Reset();
    }
    void ProjectLoaded() override {
        if (runtime_)
            refresh();
    }
    void Tick() override {
        if (runtime_)
            runtime_->Tick();
    }
    void Stop() {
        if (runtime_) {
            runtime_->Stop();
            runtime_.reset();
        }
    }
    DeviceRuntime* runtime() const { return runtime_.get(); }

private:
    void refresh() {
        runtime_->NotifyAllItems();
        runtime_->CompileAll();
        runtime_->BindAliases();
        runtime_->RunOnLoadScripts();
        runtime_->RefreshCurrentInterface();
    }
    std::unique_ptr<DeviceRuntime> runtime_;
};
