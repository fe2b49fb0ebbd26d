// Host side of a VST3 bundle, for the preset file writer and the tests: the
// bundle's factory, its one audio class, the component's state as bytes and
// .vstpreset files (the SDK's preset file) of that state.
//
//   Bundle b;
//   b.load(path, error);            // the module, its factory, the class
//   b.factoryInfo()                 // vendor, url, e-mail
//   b.classId()                     // the class id as the SDK writes it
//   b.setState(bytes) / b.state(bytes)
//   b.writePreset(file, error) / b.readPreset(file, error)
//
// Threads: main thread only; one Bundle at a time per process (the SDK's
// plugin context is a process-wide setting).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumbra::vst3 {

struct FactoryInfo {
    std::string vendor, url, email;
};

class Bundle {
public:
    Bundle();
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Loads the bundle at `path` and creates and initializes the component of
    // its only audio class. False with a one-line reason when it cannot.
    bool load(const std::string& path, std::string& error);

    FactoryInfo factoryInfo() const;
    // The audio class: its id (32 hexadecimal digits, the SDK's string form),
    // name, vendor, version and sub-categories; the number of audio classes.
    std::string classId() const;
    std::string className() const;
    std::string classVendor() const;
    std::string classVersion() const;
    std::string classCategories() const;
    uint32_t audioClassCount() const;

    // The component's setState and getState over bytes.
    bool setState(const std::vector<uint8_t>& data);
    bool state(std::vector<uint8_t>& data);

    // A .vstpreset of the component's present state, written through the
    // framework's file replacement (an old file stays until the new one is
    // whole: "cannot write FILE: " and the system's reason), and one read
    // back into the component. False with a one-line reason.
    bool writePreset(const std::string& file, std::string& error);
    bool readPreset(const std::string& file, std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumbra::vst3
