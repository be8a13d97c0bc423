// A client connected to a stand-in, with its work-mode packet already received.
#pragma once

#include "ScannerStandIn.h"
#include "device/RVScannerClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace rvtest {

class ConnectedClient : public ::testing::Test {
protected:
    // Stand-in options must be chosen before connecting.
    virtual int receive_buffer() const { return 0; }

    void SetUp() override
    {
        scanner = std::make_unique<ScannerStandIn>("::1", receive_buffer());
        client.Init([this](int c, int v) { rec.status(c, v); },
                    [this](const unsigned char* p, int n) { rec.data(p, n); });
        ASSERT_EQ(client.LoopStart(), 0);
        ASSERT_EQ(client.Connect("::1", scanner->port(), RV::RVWorkMode1), 0);
        ASSERT_TRUE(scanner->accept());
    }

    // Waits for the work-mode packet of the connect, then forgets it.
    void skip_work_mode()
    {
        ASSERT_TRUE(scanner->wait_for(32));
        sent_before = 32;
    }

    // Bytes the client sent after the work-mode packet, once at least n are there.
    Bytes next_bytes(std::size_t n)
    {
        EXPECT_TRUE(scanner->wait_for(sent_before + n, 20s)) << "only " << scanner->received().size() << " bytes";
        Bytes all = scanner->received();
        return Bytes(all.begin() + static_cast<long>(std::min(all.size(), sent_before)), all.end());
    }

    TestDocuments docs;
    Recorder rec;
    std::unique_ptr<ScannerStandIn> scanner;
    RV::RVScannerClient client;
    std::size_t sent_before = 0;
};

}  // namespace rvtest
