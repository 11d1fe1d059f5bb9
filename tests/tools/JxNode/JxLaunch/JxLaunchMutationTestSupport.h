// JxLaunchMutationTestSupport.h: a controller started from a config file over real helper
// children, and its mutation routes called without the route table (no bearer check).
//   class JxLaunchApplyState : public jx::test::LaunchMutationTest {};
//   ASSERT_TRUE(startWithConfig(desired({entry("n1", {"sleep=60000"})}))) << error_;
//   const auto answer = put(stateText);  // {status, JSON body}
// Test thread only (the application's owner).
#pragma once
#include "tools/JxNode/JxLaunch/JxLaunchControllerTestAccess.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"
#include "tools/JxNode/JxLaunch/JxLaunchUnitTestSupport.h"

#include "core/io/http/JxHttpContext.h"
#include "support/JxTestTime.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jx::test {

// Holds a stand-in on the launcher's file worker until the test lets go; a hold that is
// never let go gives up after `limit`, so a fault fails the test instead of hanging it.
class WorkerHold {
public:
    // In the stand-in: true once let go, false after limit.
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        entered_ = true;
        return wake_.wait_for(lock, limit, [&] { return released_; });
    }
    bool entered()
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool entered_ = false;
    bool released_ = false;
};

struct RouteAnswer {
    int status = 0;
    JxJsonObject body;
    std::string text;
};

// One uploaded part, in memory.
struct UploadPart {
    std::string name;
    std::string fileName;
    std::string data;
};

class LaunchMutationTest : public LaunchUnitTest {
protected:
    std::string configPath() const { return dir_ + "/launch.json"; }

    // Writes the state as the config file and starts a controller that names it.
    [[nodiscard]] bool startWithConfig(const JxJsonObject& state)
    {
        {
            std::ofstream out(configPath(), std::ios::binary);
            out << JxJsonDocument(JxJsonValue(state)).toJson(JxJsonDocument::Indented);
        }
        controller_ = std::make_unique<launch::JxLaunchController>(&app_, state, JxString(dir_),
                                                                   JxString(configPath()), JxString(kSys), 0, false,
                                                                   JxString(), 0, JxString());
        return controller_->start(error_);
    }

    RouteAnswer put(const std::string& body)
    {
        JxHttpRequest request;
        request.method = "PUT";
        request.path = "/api/launch/state";
        request.body = JxByteArray(body);
        // Answered at once, or once the units it stops have gone.
        return callAsync(request, &launch::JxLaunchControllerTestAccess::putState);
    }
    RouteAnswer put(const JxJsonObject& state) { return put(std::string(JxJsonDocument(JxJsonValue(state)).toJson())); }

    RouteAnswer deploy(const std::vector<UploadPart>& parts, bool multipart = true)
    {
        JxHttpRequest request;
        request.method = "POST";
        request.path = "/api/launch/deploy";
        request.isMultipart = multipart;
        for (const UploadPart& part : parts) {
            JxHttpMultipartPart p;
            p.name = part.name;
            p.fileName = part.fileName;
            p.isFile = !part.fileName.empty();
            p.data = JxByteArray(part.data);
            p.size = part.data.size();
            request.multipartParts.push_back(std::move(p));
        }
        return callAsync(request, &launch::JxLaunchControllerTestAccess::postDeploy); // once staged
    }

    RouteAnswer job(const std::string& jobId)
    {
        JxHttpRequest request;
        request.method = "GET";
        request.path = "/api/launch/deploy/" + jobId;
        request.pathParams["jobId"] = jobId;
        return call(request, &launch::JxLaunchControllerTestAccess::getDeployJob);
    }

    // Spins until the job has ended; its document.
    JxJsonObject finishedJob(const std::string& jobId)
    {
        EXPECT_TRUE(spinUntil(app_, [&] { return !controller_->mutationInProgress(); }, 30000));
        return job(jobId).body;
    }

    static std::vector<std::string> texts(const JxJsonValue& array)
    {
        std::vector<std::string> out;
        for (const JxJsonValue& value : array.asArray())
            out.push_back(value.toString());
        return out;
    }

private:
    using AsyncHandler = void (*)(launch::JxLaunchController&, const JxHttpRequest&,
                                  std::function<void(JxHttpResponse)>);
    RouteAnswer callAsync(const JxHttpRequest& request, AsyncHandler handler)
    {
        bool answered = false;
        JxHttpResponse response;
        handler(*controller_, request, [&](JxHttpResponse r) {
            response = std::move(r);
            answered = true;
        });
        // One turn at a time: what the answer set off (a deploy job) runs on later turns.
        const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(30));
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            if (app_.processNextEvent(false) != 0)
                std::this_thread::yield();
        }
        EXPECT_TRUE(answered);
        return answerOf(response);
    }
    RouteAnswer call(const JxHttpRequest& request, void (*handler)(launch::JxLaunchController&, JxHttpContext&))
    {
        JxHttpContext context(request);
        handler(*controller_, context);
        EXPECT_TRUE(context.responded);
        return answerOf(context.response);
    }
    static RouteAnswer answerOf(const JxHttpResponse& response)
    {
        RouteAnswer answer;
        answer.status = response.status;
        answer.text = response.body.toStdString();
        JxJsonDocument document;
        JxString error;
        if (document.loadFromJson(JxString(answer.text), error) && document.isObject())
            answer.body = document.root().asObject();
        return answer;
    }
};

} // namespace jx::test
