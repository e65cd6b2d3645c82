#pragma once
// Visits a std::variant with one lambda per alternative.

namespace remote {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace remote
