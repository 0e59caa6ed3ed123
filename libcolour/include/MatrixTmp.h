// matrixtmp<T>: the small dense matrix of the system's colour code.
//
// Several libraries compile this template, so its layout is shared: a signed 16-bit row count,
// a signed 16-bit column count and a row table that holds one pointer per row; each row holds
// one pointer per column, each to one separately allocated element.
//
// Arithmetic between matrices whose sizes do not fit leaves the left operand as it was: a
// product whose inner sizes differ, and a sum or difference of matrices of different sizes, give
// a copy of the left operand. Elements are reached with m(row, col), which throws
// std::out_of_range outside the matrix.
#ifndef MATRIXTMP_H
#define MATRIXTMP_H

#include <cmath>
#include <stdexcept>
#include <utility>

template <class T>
class matrixtmp {
public:
    // A rows x cols matrix with every element 0.
    matrixtmp(short rows, short cols) { allocate(rows, cols); }

    matrixtmp(const matrixtmp& other) {
        allocate(other.rows_, other.cols_);
        copyValues(other);
    }

    matrixtmp(matrixtmp&& other) noexcept { swap(other); }

    matrixtmp& operator=(const matrixtmp& other) {
        if (this != &other) {
            matrixtmp copy(other);
            swap(copy);
        }
        return *this;
    }

    matrixtmp& operator=(matrixtmp&& other) noexcept {
        if (this != &other) {
            matrixtmp taken(std::move(other));
            swap(taken);
        }
        return *this;
    }

    ~matrixtmp() { release(); }

    short rows() const { return rows_; }
    short cols() const { return cols_; }

    T& operator()(int row, int col) { return *table_[checkedRow(row)][checkedCol(col)]; }
    const T& operator()(int row, int col) const {
        return *table_[checkedRow(row)][checkedCol(col)];
    }

    // Product: element (i, k) is the sum over l of this(i, l) * b(l, k), summed from l = 0.
    matrixtmp operator*(const matrixtmp& b) const {
        if (cols_ != b.rows_)
            return *this;
        matrixtmp product(rows_, b.cols_);
        for (int i = 0; i < rows_; ++i) {
            for (int k = 0; k < b.cols_; ++k) {
                T sum = T();
                for (int l = 0; l < cols_; ++l)
                    sum += at(i, l) * b.at(l, k);
                product.at(i, k) = sum;
            }
        }
        return product;
    }
    matrixtmp& operator*=(const matrixtmp& b) { return *this = *this * b; }

    matrixtmp operator*(const T& s) const {
        matrixtmp scaled(*this);
        scaled *= s;
        return scaled;
    }
    matrixtmp& operator*=(const T& s) {
        forEach([&](T& e, int, int) { e *= s; });
        return *this;
    }

    matrixtmp operator+(const matrixtmp& b) const {
        matrixtmp sum(*this);
        sum += b;
        return sum;
    }
    matrixtmp& operator+=(const matrixtmp& b) {
        if (sameSize(b))
            forEach([&](T& e, int i, int k) { e += b.at(i, k); });
        return *this;
    }

    matrixtmp operator-(const matrixtmp& b) const {
        matrixtmp difference(*this);
        difference -= b;
        return difference;
    }
    matrixtmp& operator-=(const matrixtmp& b) {
        if (sameSize(b))
            forEach([&](T& e, int i, int k) { e -= b.at(i, k); });
        return *this;
    }

    // Inverse by Gauss-Jordan elimination with partial pivoting: in each column the row with
    // the largest magnitude, searched from the current row down (the first of equal ones), is
    // swapped up. A matrix that is not square, or whose pivot column holds only zeros, gives a
    // copy of itself.
    matrixtmp operator~() const {
        if (rows_ != cols_)
            return *this;
        const int n = rows_;
        matrixtmp work(*this);
        matrixtmp inverse(rows_, cols_);
        for (int i = 0; i < n; ++i)
            inverse.at(i, i) = T(1);
        for (int k = 0; k < n; ++k) {
            int pivotRow = k;
            for (int r = k + 1; r < n; ++r) {
                if (std::abs(work.at(r, k)) > std::abs(work.at(pivotRow, k)))
                    pivotRow = r;
            }
            if (work.at(pivotRow, k) == T(0))
                return *this;
            if (pivotRow != k) {
                std::swap(work.table_[pivotRow], work.table_[k]);
                std::swap(inverse.table_[pivotRow], inverse.table_[k]);
            }
            const T scale = T(1) / work.at(k, k);
            for (int c = 0; c < n; ++c) {
                work.at(k, c) *= scale;
                inverse.at(k, c) *= scale;
            }
            for (int m = 0; m < n; ++m) {
                if (m == k)
                    continue;
                const T t = work.at(m, k);
                for (int c = 0; c < n; ++c) {
                    work.at(m, c) -= t * work.at(k, c);
                    inverse.at(m, c) -= t * inverse.at(k, c);
                }
            }
        }
        return inverse;
    }

private:
    short rows_ = 0;
    short cols_ = 0;
    T*** table_ = nullptr;

    T& at(int row, int col) { return *table_[row][col]; }
    const T& at(int row, int col) const { return *table_[row][col]; }

    int checkedRow(int row) const {
        if (row < 0 || row >= rows_)
            throw std::out_of_range("matrixtmp row");
        return row;
    }
    int checkedCol(int col) const {
        if (col < 0 || col >= cols_)
            throw std::out_of_range("matrixtmp column");
        return col;
    }

    bool sameSize(const matrixtmp& b) const { return rows_ == b.rows_ && cols_ == b.cols_; }

    template <class F>
    void forEach(F f) {
        for (int i = 0; i < rows_; ++i) {
            for (int k = 0; k < cols_; ++k)
                f(at(i, k), i, k);
        }
    }

    void copyValues(const matrixtmp& other) {
        forEach([&](T& e, int i, int k) { e = other.at(i, k); });
    }

    void swap(matrixtmp& other) noexcept {
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
        std::swap(table_, other.table_);
    }

    // Every part is allocated on its own; a failure frees what was built before it leaves.
    void allocate(short rows, short cols) {
        if (rows < 0 || cols < 0)
            throw std::invalid_argument("matrixtmp size");
        table_ = new T**[rows]();
        rows_ = rows;
        cols_ = cols;
        try {
            for (int i = 0; i < rows; ++i) {
                table_[i] = new T*[cols]();
                for (int k = 0; k < cols; ++k)
                    table_[i][k] = new T();
            }
        } catch (...) {
            release();
            throw;
        }
    }

    // Frees each element, then its row, then the row table; missing parts are skipped.
    void release() noexcept {
        if (table_ != nullptr) {
            for (int i = 0; i < rows_; ++i) {
                if (table_[i] == nullptr)
                    continue;
                for (int k = 0; k < cols_; ++k)
                    delete table_[i][k];
                delete[] table_[i];
            }
            delete[] table_;
        }
        table_ = nullptr;
        rows_ = 0;
        cols_ = 0;
    }
};

#endif  // MATRIXTMP_H
