// A test host: loads the built module once, creates importers through its
// factory and imports byte vectors, keeping each stream for inspection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/kit/memory_stream.h"
#include "host/kit/module_loader.h"
#include "host/kit/recording_host.h"

#ifndef IMPORT3DS_MODULE
#error "IMPORT3DS_MODULE must name the built module"
#endif

inline ImportModule& TheModule() {
    static ImportModule module(IMPORT3DS_MODULE);
    return module;
}

// One importer, with the reference the host takes on it.
class HostSession {
public:
    HostSession() {
        ImporterFactory* factory = TheModule().factory();
        if (factory) importer = factory->CreateImporter();
        if (importer) importer->AddRef();
    }
    ~HostSession() {
        if (importer) importer->Release();
    }
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Fails the test when the import called the stream or the host for
    // anything but Read and LoadTexture, however the import ends.
    HostScene* Import(std::vector<uint8_t> bytes) {
        streams.push_back(std::make_unique<MemoryStream>(std::move(bytes)));
        MemoryStream& stream = *streams.back();
        struct Untouched {
            const MemoryStream& stream;
            const RecordingHost& host;
            const OtherCalls hostBefore = host.others;
            ~Untouched() {
                EXPECT_TRUE(stream.others == OtherCalls{} && stream.references == 1)
                    << "the import called the stream: " << stream.others.Describe();
                EXPECT_TRUE(host.others == hostBefore && host.references == 1)
                    << "the import called the host: " << host.others.Describe();
            }
        } untouched{stream, host};
        return importer->Import(&host, &stream);
    }
    MemoryStream& LastStream() { return *streams.back(); }

    HostImporter* importer = nullptr;
    RecordingHost host;
    std::vector<std::unique_ptr<MemoryStream>> streams;
};
