// The CLIPBOARD selection: owned and served from a thread with its own connection.
#include "facility.h"
#include "log.h"
#include "x11_display.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utf8.h>
#include <vector>

namespace rs::x11 {
namespace {

using clock = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

constexpr ms convert_timeout{300};
constexpr ms incr_timeout{2000};

// An outgoing transfer in chunks (INCR), for texts larger than one request.
struct incr_transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    size_t offset = 0;
};

class x11_clipboard final : public clipboard_facility {
  public:
    x11_clipboard() {
        wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { serve(); });
    }

    ~x11_clipboard() override {
        post([this] { stopping_ = true; });
        thread_.join();
        close(wake_fd_);
    }

    std::optional<std::string> get() override {
        return call<std::optional<std::string>>([this] { return read_clipboard(); });
    }

    bool set(std::string_view text) override {
        std::string copy(text);
        return call<bool>([this, copy] { return take_ownership(copy); });
    }

    uint64_t sequence() override {
        std::lock_guard g(seq_lock_);
        return seq_;
    }

    bool wait_change(uint64_t since, uint32_t timeout_ms) override {
        std::unique_lock g(seq_lock_);
        return seq_cv_.wait_for(g, ms(timeout_ms), [&] { return seq_ != since; });
    }

  private:
    // Runs fn on the service thread and returns its result.
    template <typename R>
    R call(std::function<R()> fn) {
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        std::future<R> result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    void post(std::function<void()> fn) {
        {
            std::lock_guard g(task_lock_);
            tasks_.push_back(std::move(fn));
        }
        uint64_t one = 1;
        ssize_t w = write(wake_fd_, &one, sizeof one);
        (void)w;
    }

    bool open() {
        if (dpy_ && !display_dead(dpy_.get()))
            return true;
        dpy_ = open_display();
        if (!dpy_)
            return false;
        Display* d = dpy_.get();
        win_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, win_, PropertyChangeMask);
        clipboard_ = XInternAtom(d, "CLIPBOARD", False);
        targets_ = XInternAtom(d, "TARGETS", False);
        utf8_ = XInternAtom(d, "UTF8_STRING", False);
        text_plain_ = XInternAtom(d, "text/plain;charset=utf-8", False);
        timestamp_ = XInternAtom(d, "TIMESTAMP", False);
        incr_ = XInternAtom(d, "INCR", False);
        prop_ = XInternAtom(d, "LUM_CLIPBOARD", False);
        int err = 0;
        if (XFixesQueryExtension(d, &fixes_event_, &err))
            XFixesSelectSelectionInput(d, win_, clipboard_,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        else
            fixes_event_ = -1;
        chunk_ = std::min<size_t>(static_cast<size_t>(XMaxRequestSize(d)) * 4 - 256, 262144);
        XFlush(d);
        return true;
    }

    void serve() {
        open(); // early, so owner changes are counted from the start
        while (!stopping_) {
            run_tasks();
            if (stopping_)
                break;
            pump(
                clock::now() + ms(1000), [] { return false; }, true);
        }
    }

    void run_tasks() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard g(task_lock_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks)
            t();
    }

    // Handles X events until pred holds or the deadline passes; returns pred().
    // With wake set, a posted task also ends the wait.
    bool pump(clock::time_point deadline, const std::function<bool()>& pred, bool wake = false) {
        Display* d = (dpy_ && !display_dead(dpy_.get())) ? dpy_.get() : nullptr;
        while (!pred()) {
            while (d != nullptr && XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                handle(ev);
                if (pred())
                    return true;
            }
            auto left = std::chrono::duration_cast<ms>(deadline - clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fds[2] = {{d != nullptr ? ConnectionNumber(d) : -1, POLLIN, 0},
                             {wake_fd_, POLLIN, 0}};
            poll(fds, 2, static_cast<int>(left));
            if ((fds[1].revents & POLLIN) != 0 && wake) {
                uint64_t n = 0;
                ssize_t r = read(wake_fd_, &n, sizeof n);
                (void)r;
                return false;
            }
            if (d != nullptr && display_dead(d))
                return false;
        }
        return true;
    }

    void handle(XEvent& ev) {
        if (fixes_event_ >= 0 && ev.type == fixes_event_ + XFixesSelectionNotify) {
            bump();
            return;
        }
        switch (ev.type) {
        case SelectionRequest:
            answer(ev.xselectionrequest);
            break;
        case SelectionClear:
            if (ev.xselectionclear.selection == clipboard_)
                owner_ = false;
            break;
        case SelectionNotify:
            if (ev.xselection.requestor == win_)
                notify_ = ev.xselection;
            break;
        case PropertyNotify:
            on_property(ev.xproperty);
            break;
        default:
            break;
        }
    }

    void bump() {
        {
            std::lock_guard g(seq_lock_);
            ++seq_;
        }
        seq_cv_.notify_all();
    }

    void on_property(const XPropertyEvent& p) {
        if (p.window == win_) {
            last_property_ = p;
            property_seen_ = true;
            return;
        }
        if (p.state != PropertyDelete)
            return;
        auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const incr_transfer& t) {
            return t.requestor == p.window && t.property == p.atom;
        });
        if (it == transfers_.end())
            return;
        size_t n = std::min(chunk_, it->data.size() - it->offset);
        XChangeProperty(dpy_.get(), it->requestor, it->property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                        static_cast<int>(n));
        it->offset += n;
        if (n == 0) // the empty chunk ends the transfer
            transfers_.erase(it);
        XFlush(dpy_.get());
    }

    // Server time of now, from a property change on our own window.
    Time server_time() {
        property_seen_ = false;
        XChangeProperty(dpy_.get(), win_, prop_, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(dpy_.get());
        pump(clock::now() + convert_timeout,
             [this] { return property_seen_ && last_property_.atom == prop_; });
        return property_seen_ ? last_property_.time : CurrentTime;
    }

    bool take_ownership(const std::string& text) {
        if (!open())
            return false;
        owned_text_ = text;
        owned_time_ = server_time();
        XSetSelectionOwner(dpy_.get(), clipboard_, win_, owned_time_);
        owner_ = XGetSelectionOwner(dpy_.get(), clipboard_) == win_;
        if (fixes_event_ < 0 && owner_)
            bump();
        return owner_;
    }

    void answer(const XSelectionRequestEvent& r) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = r.display;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        Atom property = r.property != None ? r.property : r.target; // old clients send None
        reply.property = serve_target(r.requestor, r.target, property) ? property : None;
        XSendEvent(dpy_.get(), r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_.get());
    }

    bool serve_target(Window requestor, Atom target, Atom property) {
        Display* d = dpy_.get();
        if (!owner_)
            return false;
        if (target == targets_) {
            Atom list[] = {targets_, timestamp_, utf8_, text_plain_, XA_STRING};
            XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 5);
            return true;
        }
        if (target == timestamp_) {
            long t = static_cast<long>(owned_time_);
            XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&t), 1);
            return true;
        }
        std::string data;
        Atom type = target;
        if (target == utf8_ || target == text_plain_)
            data = owned_text_;
        else if (target == XA_STRING)
            data = to_latin1(owned_text_);
        else
            return false;
        if (data.size() > chunk_) {
            long size = static_cast<long>(data.size());
            XSelectInput(d, requestor, PropertyChangeMask);
            XChangeProperty(d, requestor, property, incr_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            transfers_.push_back({requestor, property, type, std::move(data)});
            return true;
        }
        XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        return true;
    }

    static std::string to_latin1(const std::string& text) {
        std::string out;
        auto it = text.begin();
        while (it != text.end()) {
            uint32_t cp = utf8::unchecked::next(it);
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        }
        return out;
    }

    static std::string from_latin1(const std::string& text) {
        std::string out;
        for (unsigned char c : text)
            utf8::append(static_cast<char32_t>(c), std::back_inserter(out));
        return out;
    }

    // Reads our property and deletes it; none when it is not there.
    std::optional<std::string> take_property(Atom* type) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_.get(), win_, prop_, 0, 0x7FFFFFFF, True, AnyPropertyType,
                               &actual, &format, &count, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::string> out;
        if (actual != None) {
            size_t bytes = count * static_cast<size_t>(format == 32 ? sizeof(long) : format / 8);
            out = std::string(reinterpret_cast<char*>(data), bytes);
        }
        if (data != nullptr)
            XFree(data);
        *type = actual;
        return out;
    }

    // Asks the owner for target and waits for the answer; none when it does not come.
    std::optional<std::string> convert(Atom target) {
        notify_.reset();
        XDeleteProperty(dpy_.get(), win_, prop_);
        XConvertSelection(dpy_.get(), clipboard_, target, prop_, win_, CurrentTime);
        XFlush(dpy_.get());
        if (!pump(clock::now() + convert_timeout, [this] { return notify_.has_value(); }) ||
            notify_->property == None)
            return std::nullopt;
        Atom type = None;
        std::optional<std::string> data = take_property(&type);
        if (!data || type != incr_)
            return data;
        return read_incr();
    }

    std::optional<std::string> read_incr() {
        std::string all;
        auto deadline = clock::now() + incr_timeout;
        XFlush(dpy_.get()); // the deletion above asked for the first chunk
        for (;;) {
            property_seen_ = false;
            bool got = pump(deadline, [this] {
                return property_seen_ && last_property_.atom == prop_ &&
                       last_property_.state == PropertyNewValue;
            });
            if (!got)
                return std::nullopt;
            Atom type = None;
            std::optional<std::string> chunk = take_property(&type);
            XFlush(dpy_.get());
            if (!chunk)
                return std::nullopt;
            if (chunk->empty())
                return all;
            all += *chunk;
        }
    }

    std::optional<std::string> read_clipboard() {
        if (!open())
            return std::nullopt;
        Window owner = XGetSelectionOwner(dpy_.get(), clipboard_);
        if (owner == None)
            return std::nullopt;
        if (owner == win_ && owner_)
            return owned_text_;
        if (auto text = convert(utf8_))
            return text;
        if (auto text = convert(XA_STRING))
            return from_latin1(*text);
        return std::nullopt;
    }

    std::thread thread_;
    int wake_fd_ = -1;
    std::mutex task_lock_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;

    std::mutex seq_lock_;
    std::condition_variable seq_cv_;
    uint64_t seq_ = 0;

    // Service thread only.
    display_ptr dpy_;
    Window win_ = None;
    Atom clipboard_ = None, targets_ = None, utf8_ = None, text_plain_ = None;
    Atom timestamp_ = None, incr_ = None, prop_ = None;
    int fixes_event_ = -1;
    size_t chunk_ = 65536;
    bool owner_ = false;
    std::string owned_text_;
    Time owned_time_ = CurrentTime;
    std::optional<XSelectionEvent> notify_;
    XPropertyEvent last_property_{};
    bool property_seen_ = false;
    std::vector<incr_transfer> transfers_;
};

} // namespace
} // namespace rs::x11

namespace rs {

std::shared_ptr<clipboard_facility> create_clipboard_facility() {
    // One selection owner for the whole process; every thread's handle shares it.
    static std::mutex lock;
    static std::weak_ptr<clipboard_facility> shared;
    std::lock_guard g(lock);
    if (auto existing = shared.lock())
        return existing;
    auto made = std::make_shared<x11::x11_clipboard>();
    shared = made;
    return made;
}

} // namespace rs
