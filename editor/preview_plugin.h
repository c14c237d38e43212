#pragma once
// The smallest device plug-in: it runs the edited project in a surface
// runtime on the editor's root (the preview), accepts every edit and
// refreshes the runtime after it. The full device plug-in (device link,
// item docks, settings pages) takes its place later; the editor core only
// sees the EditorPlugin calls.

#include <memory>

#include "editor/plugin.h"

class DeviceRuntime;

class PreviewPlugin : public EditorPlugin {
public:
    PreviewPlugin();
    ~PreviewPlugin() override;
    // Starts the runtime on the document's root (the width and height of
    // the surface).
    int Init() override;
    int AcceptEdit(const char* text) override;
    void ProjectReset() override;
    void ProjectLoaded() override;
    void Tick() override;
    void Stop();
    DeviceRuntime* runtime() const { return runtime_.get(); }

private:
    std::unique_ptr<DeviceRuntime> runtime_;
};
