/*
 * Runs HTTP requests on one network thread that drives a curl multi handle. Send puts a Transfer
 * in the queue guarded by mu and wakes the thread; Run empties the queue, Start sets up a curl
 * handle for each request, and OnBody and OnHeader fill the response. Finish settles the outcome,
 * moves the response into the state shared with the caller's Pending and posts the completion
 * through the executor. Running transfers belong to the network thread alone, so curl works
 * without the lock.
 */
#include "net/http/Client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace net::http {
// The client's Request/Response differ from the server's; their own inline
// namespace keeps both usable in one binary (a program may link client and server).
inline namespace client {

namespace {
constexpr const char* kLog = "http";

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so bytes above 0x7F pass through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void GlobalInitOnce() {
  // The function-local static makes this run once per process, even when clients are built on
  // several threads at the same time.
  static const bool ok = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)ok;
}
}  // namespace

// ---------------------------------------------------------------- Response / Pending

std::string Response::Header(std::string_view name) const {
  const std::string key = Lower(name);
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return {};
}

// The response is written before done is set with release order. A reader that sees done through
// IsDone's acquire load therefore sees the whole response without a lock.
struct Pending::State {
  std::atomic<bool> done{false};
  Response response;
};

bool Pending::IsDone() const { return state_ && state_->done.load(std::memory_order_acquire); }

const Response& Pending::Result() const {
  static const Response kNotDone{false, 0, {}, {}, "request not finished"};
  static const Response kEmpty{false, 0, {}, {}, "no request"};
  if (!state_) return kEmpty;
  if (!IsDone()) return kNotDone;
  return state_->response;
}

// ---------------------------------------------------------------- transfer

namespace {

// Owns one request from Send to Finish. curl keeps raw pointers to it and to its error buffer and
// body, so it lives behind a unique_ptr and its address must stay the same while the easy handle
// exists.
struct Transfer {
  Request request;
  Callback done;
  std::shared_ptr<Pending::State> state;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  Response response;
  std::size_t maxBody = 0;
  // Lets Finish tell the size limit from other failures, since curl reports the refusal in OnBody
  // as a plain write error.
  bool tooLarge = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Works in any state: a transfer cancelled in the queue still has three null pointers. An easy
  // handle must be off the multi handle by now, which Run sees to before it calls Finish.
  ~Transfer() {
    if (mime) curl_mime_free(mime);
    if (headerList) curl_slist_free_all(headerList);
    if (easy) curl_easy_cleanup(easy);
  }
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  // Checked before the append, so the body never exceeds maxBody: with a limit of 100 and 90 bytes
  // held, a block of 10 is kept and one of 11 ends the transfer.
  if (t->response.body.size() + len > t->maxBody) {
    t->tooLarge = true;
    return 0;  // makes curl fail the transfer with CURLE_WRITE_ERROR
  }
  t->response.body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a redirect or 100-continue starts a new header block
    return len;
  }
  const auto colon = line.find(':');
  // Lines without a colon, such as the blank one that ends a block, are skipped but still reported
  // as consumed; another return value would abort the transfer.
  if (colon == std::string_view::npos) return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  // Only the first colon splits the line, so a time such as 12:30:05 in a value stays whole. Names
  // are stored in lower case because Response::Header looks them up that way.
  t->response.headers.emplace_back(Lower(line.substr(0, colon)), std::string(value));
  return len;
}

}  // namespace

struct Client::Impl {
  // Set before the thread starts and not changed afterwards, so both threads read it without the
  // lock.
  ClientOptions options;
  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex mu;
  std::condition_variable idle;
  std::deque<std::unique_ptr<Transfer>> incoming;
  // stopping makes Send refuse new requests and lets Run end once nothing is running; abortNow
  // also cancels what is queued or running. Shutdown sets them in this order, with the grace
  // period between.
  bool stopping = false;
  bool abortNow = false;
  std::size_t inFlight = 0;  // queued + running; guarded by mu

  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;  // network thread only

  void Run();
  bool Start(Transfer& t);
  void Finish(std::unique_ptr<Transfer> t, CURLcode code, bool aborted);
};

// Returns false when the easy handle could not be created or added; Run then finishes the transfer
// with CURLE_FAILED_INIT.
bool Client::Impl::Start(Transfer& t) {
  t.easy = curl_easy_init();
  if (!t.easy) return false;
  CURL* e = t.easy;
  const Request& r = t.request;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  // Keeps curl from using signals for its timeouts, which does not work reliably in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  // Only plain web protocols, also after a redirect.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  // A negative timeout counts like 0: the option stays unset and curl sets no limit on the whole
  // exchange.
  if (r.timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
  // Ends the transfer early when the announced length is already over the limit; OnBody catches
  // answers that announce none.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, options.verifyTls ? 1L : 0L);
  // 2 makes curl check that the certificate names this host; the peer check alone would accept a
  // valid certificate of another host.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, options.verifyTls ? 2L : 0L);

  for (const auto& [k, v] : r.headers) {
    // A line break in a name or value would start a header of the caller's text: drop it.
    if (k.empty() || k.find_first_of("\r\n:; ") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
      Log(LogLevel::Warning, kLog, t.request.url + ": a request header with a bad name or a line break was dropped");
      continue;
    }
    // curl removes a header written "Name:"; "Name;" sends it with an empty value.
    const std::string line = v.empty() ? k + ";" : k + ": " + v;
    t.headerList = curl_slist_append(t.headerList, line.c_str());
  }

  // A form wins over the raw body, and it is sent as a POST even when the method is Get.
  if (!r.form.empty()) {
    t.mime = curl_mime_init(e);
    for (const FormField& f : r.form) {
      curl_mimepart* part = curl_mime_addpart(t.mime);
      curl_mime_name(part, f.name.c_str());
      curl_mime_data(part, f.value.data(), f.value.size());
      if (!f.filename.empty()) {
        curl_mime_filename(part, f.filename.c_str());
        curl_mime_type(part, f.contentType.empty() ? "application/octet-stream" : f.contentType.c_str());
      }
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
    if (r.method == Method::Put) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
  } else if (r.method == Method::Post || r.method == Method::Put) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl keeps this pointer and does not copy the bytes, so the body must stay unchanged until
    // the transfer ends. The explicit size allows zero bytes in it.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    if (r.method == Method::Put) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
    // curl would otherwise send form-urlencoded for a body without a type.
    const bool hasType = std::any_of(r.headers.begin(), r.headers.end(),
                                     [](const auto& h) { return Lower(h.first) == "content-type"; });
    if (!hasType) t.headerList = curl_slist_append(t.headerList, "Content-Type: application/octet-stream");
    // No "Expect: 100-continue" round trip for larger bodies.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  // Comes after the last append because the first one turns headerList from null into a list. curl
  // does not copy the list; ~Transfer frees it.
  if (t.headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
  return curl_multi_add_handle(multi, e) == CURLM_OK;
}

// Takes a transfer that curl no longer works on and completes it exactly once. Aborted requests
// are marked done right here on the network thread; the others go through the executor.
void Client::Impl::Finish(std::unique_ptr<Transfer> t, CURLcode code, bool aborted) {
  Response& resp = t->response;
  // easy is null for a request cancelled in the queue, and status then stays 0.
  if (t->easy) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &resp.status);
  if (aborted) {
    resp.ok = false;
    resp.error = "request cancelled: client shut down";
  } else if (code != CURLE_OK) {
    resp.ok = false;
    if (t->tooLarge || code == CURLE_FILESIZE_EXCEEDED)
      resp.error = "response larger than " + std::to_string(t->maxBody) + " bytes";
    else
      resp.error = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(code));
  } else if (resp.status < 200 || resp.status > 299) {
    // Body and headers are kept, so a caller can still read what the server sent with a 404.
    resp.ok = false;
    resp.error = "HTTP " + std::to_string(resp.status);
  } else {
    resp.ok = true;
  }
  if (!resp.ok && !aborted)
    Log(LogLevel::Debug, kLog, t->request.url + ": " + resp.error);

  // state and done are moved out because they must outlive the transfer. resp refers into *t, so
  // it must not be used after the reset.
  auto state = std::move(t->state);
  auto done = std::move(t->done);
  state->response = std::move(resp);
  t.reset();
  {
    std::lock_guard lock(mu);
    --inFlight;
  }
  idle.notify_all();
  if (aborted) {
    state->done.store(true, std::memory_order_release);
    return;
  }
  // The handle turns done where the callback runs, so both agree.
  Post(options.executor, [state, done = std::move(done)] {
    state->done.store(true, std::memory_order_release);
    if (done) done(state->response);
  });
}

// Each pass takes new requests, starts them, lets curl work, finishes what is complete and then
// sleeps.
void Client::Impl::Run() {
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> fresh;
    bool abort = false, stop = false;
    {
      std::lock_guard lock(mu);
      // The swap keeps the lock short. Finish locks mu itself, so calling it with the lock held
      // would deadlock.
      fresh.swap(incoming);
      abort = abortNow;
      stop = stopping;
    }
    for (auto& t : fresh) {
      if (abort) {
        Finish(std::move(t), CURLE_OK, true);
        continue;
      }
      if (!Start(*t)) {
        Finish(std::move(t), CURLE_FAILED_INIT, false);
        continue;
      }
      CURL* key = t->easy;
      running.emplace(key, std::move(t));
    }
    if (abort) {
      for (auto& [easy, t] : running) {
        curl_multi_remove_handle(multi, easy);
        Finish(std::move(t), CURLE_OK, true);
      }
      // Erasing inside the loop would invalidate its iterator, so the moved-from entries go
      // together here.
      running.clear();
    }
    if (stop && running.empty()) {
      std::lock_guard lock(mu);
      if (incoming.empty()) break;
      continue;
    }

    int still = 0;
    curl_multi_perform(multi, &still);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      // Read before the handle is removed, because curl_multi_remove_handle invalidates the
      // message.
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, easy);
      auto it = running.find(easy);
      if (it == running.end()) continue;
      auto t = std::move(it->second);
      running.erase(it);
      Finish(std::move(t), code, false);
    }
    // Sleeps until there is socket activity or a wakeup from Send or Shutdown, at most 100 ms.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
}

// ---------------------------------------------------------------- Client

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  GlobalInitOnce();
  impl_->options = std::move(options);
  impl_->multi = curl_multi_init();
  if (!impl_->multi) {
    Log(LogLevel::Error, kLog, "curl_multi_init failed; every request will fail");
    return;
  }
  try {
    // The raw pointer stays valid because the destructor joins the thread before impl_ is
    // destroyed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
  } catch (...) {
    Log(LogLevel::Error, kLog, "could not start the network thread; every request will fail");
  }
}

Client::~Client() {
  // The thread uses multi until it ends, so it must be joined before the cleanup.
  Shutdown();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

// Must be called from a thread other than the network thread, which it joins. The wait releases
// mu, so transfers can still finish during the grace period. A second call returns at once because
// the thread is no longer joinable.
void Client::Shutdown(std::chrono::milliseconds grace) noexcept {
  if (!impl_->thread.joinable()) return;
  {
    std::unique_lock lock(impl_->mu);
    impl_->stopping = true;
    impl_->idle.wait_for(lock, grace, [&] { return impl_->inFlight == 0; });
    impl_->abortNow = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
}

// The count drops before the completion is posted, so it can be 0 while a callback is still
// waiting in the executor.
std::size_t Client::InFlight() const {
  std::lock_guard lock(impl_->mu);
  return impl_->inFlight;
}

Pending Client::Send(Request request, Callback done) {
  auto state = std::make_shared<Pending::State>();
  // A refused request completes like any other, through the handle and the callback, with ok false
  // and status 0 from the Response defaults.
  auto fail = [&](std::string why) {
    state->response.error = std::move(why);
    Post(impl_->options.executor, [state, done = std::move(done)] {
      state->done.store(true, std::memory_order_release);
      if (done) done(state->response);
    });
    return Pending(state);
  };
  if (!impl_->multi || !impl_->thread.joinable()) return fail("HTTP client not running");
  if (request.url.empty()) return fail("empty URL");
  try {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    t->state = state;
    t->maxBody = impl_->options.maxBodyBytes;
    {
      std::lock_guard lock(impl_->mu);
      // Checked under the same lock as the push, so nothing enters the queue once Shutdown has set
      // stopping.
      if (impl_->stopping) {
        // The callback already moved into the transfer; fail takes it from done, so it goes back
        // first.
        done = std::move(t->done);
        return fail("HTTP client shut down");
      }
      impl_->incoming.push_back(std::move(t));
      ++impl_->inFlight;
    }
    curl_multi_wakeup(impl_->multi);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return Pending(state);
}

Pending Client::Get(std::string url, Headers headers, Callback done) {
  Request r;
  r.method = Method::Get;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return Send(std::move(r), std::move(done));
}

Pending Client::PostJson(std::string url, std::string jsonBody, Headers headers, Callback done) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.headers = std::move(headers);
  const bool hasType = std::any_of(r.headers.begin(), r.headers.end(),
                                   [](const auto& h) { return Lower(h.first) == "content-type"; });
  // The caller's own type wins in any letter case. Without this line Start would add
  // application/octet-stream.
  if (!hasType) r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(jsonBody);
  return Send(std::move(r), std::move(done));
}

Pending Client::PostForm(std::string url, std::vector<FormField> fields, Headers headers, Callback done) {
  Request r;
  r.method = Method::Post;
  r.url = std::move(url);
  r.headers = std::move(headers);
  // No Content-Type is added here because curl writes the multipart one with its boundary. An
  // empty field list goes out as a POST with an empty body.
  r.form = std::move(fields);
  return Send(std::move(r), std::move(done));
}

Pending Client::Put(std::string url, std::string body, Headers headers, Callback done) {
  Request r;
  r.method = Method::Put;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return Send(std::move(r), std::move(done));
}

}  // namespace client
}  // namespace net::http
