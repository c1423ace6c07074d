// The registration upload: the object's bytes as the cloud center receives them, and the paths
// that end before or at the transfer. Replies of a real server are covered end to end.
#include "cloud/upload.h"

#include <gtest/gtest.h>

#include <string>

#include "cloud/bind_messages.h"
#include "platform/encoding.h"
#include "cloud/envelope.h"
#include "machine/wmi_test_environment.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

MachineRegistration Sample() {
    MachineRegistration r;
    r.token = "tok";
    r.machineName = "HOST-1";
    r.machineMark = "0123456789abcdef0123456789abcdef";
    r.machineType = 2;
    r.mac = "00-1A-2B-3C-4D-5E";
    r.ip = "192.168.1.20";
    r.operatingSystem = "Microsoft Windows Server 2008 R2 Enterprise ";
    r.osType = 0;
    r.softwareVersion = "3.2.0";
    r.packageNum = "unknown";
    return r;
}

TEST(RegistrationObject, CompactTextInByteOrderWithGroupIdTheOnlyNumber) {
    EXPECT_EQ(
        "{\"groupId\":-1,\"ip\":\"192.168.1.20\",\"mac\":\"00-1A-2B-3C-4D-5E\","
        "\"machineName\":\"HOST-1\",\"newMachineId\":\"0123456789abcdef0123456789abcdef\","
        "\"operatingSystem\":\"Microsoft Windows Server 2008 R2 Enterprise \",\"osType\":\"0\","
        "\"packageNum\":\"unknown\",\"softwareVersion\":\"3.2.0\",\"token\":\"tok\","
        "\"type\":\"2\"}\n",
        WriteCompactJson(MakeRegistrationObject(Sample())));
}

TEST(RegistrationObject, BodyStartsWithGroupIdAndEndsWithTypeAndALineEnd) {
    const std::string body = MakeMessageBody(MakeRegistrationObject(Sample()));
    EXPECT_EQ(0u, body.rfind("message=%7B%22groupId%22%3A-1%2C%22ip%22%3A", 0)) << body;
    const std::string tail = "%2C%22type%22%3A%222%22%7D%0A";
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(tail, body.substr(body.size() - tail.size())) << body;
}

TEST(RegistrationObject, TypeNumbersAsDecimalText) {
    MachineRegistration r = Sample();
    r.machineType = -7;
    r.osType = 31;
    const Json::Value object = MakeRegistrationObject(r);
    EXPECT_EQ("-7", object["type"].asString());
    EXPECT_EQ("31", object["osType"].asString());
    EXPECT_TRUE(object["groupId"].isInt());
}

// A loopback port that refuses every connection for the whole test: a socket bound to it that
// never listens. A port picked and let go would be free for any server another test starts.
class ClosedPort : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
#endif
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        socklen_t length = sizeof(a);
        ASSERT_EQ(0, getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length));
        address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    void TearDown() override {
#ifdef _WIN32
        closesocket(socket_);
        WSACleanup();
#else
        close(socket_);
#endif
    }
#ifdef _WIN32
    SOCKET socket_ = INVALID_SOCKET;
#else
    int socket_ = -1;
#endif
    std::string address_;
};

bool EmptyMark(std::string& mark) {
    mark.clear();
    return false;
}

bool FixedMark(std::string& mark) {
    mark = "0123456789abcdef0123456789abcdef";
    return true;
}

TEST_F(ClosedPort, EmptyMarkStopsBeforeAnyRequestAndKeepsTheLoginsCode) {
    for (int32_t loginStatus : {0, 24}) {
        std::string message;
        int32_t code = loginStatus;
        CloudCall call;
        call.cause = "stale";
        EXPECT_FALSE(upload_detail::UploadRegisterMachineWith(EmptyMark, address_, "tok", ".",
                                                              message, code, call));
        EXPECT_EQ("", call.cause) << "no transfer, so no cause of one";
        // A request would have failed in transfer and set -5.
        EXPECT_EQ(loginStatus, code);
        EXPECT_EQ(StoredTextToAnsi(kMessageNoMachineMark), message);
    }
}

TEST_F(ClosedPort, FailedTransferGivesMinusFive) {
    std::string message;
    int32_t code = 0;
    CloudCall call;
    EXPECT_FALSE(upload_detail::UploadRegisterMachineWith(FixedMark, address_, "tok", ".", message,
                                                          code, call));
    EXPECT_EQ(-5, code);
    EXPECT_EQ(StoredTextToAnsi(kMessageCommunication), message);
    // The cause comes back with the call, naming where it tried.
    EXPECT_NE(std::string::npos, call.cause.find(address_)) << call.cause;
}

}  // namespace
