// The CIECAM02 colour appearance model (CIE 159:2004) in both directions.
//
// Viewing conditions on every call: the adopted white Xw, Yw, Zw in the scale of the sample, the
// background luminance Yb in the scale of Yw, the adapting luminance La in cd/m2 and the surround
// parameters F, c and Nc. Results: 0 success, -1 failure (Yw, La or Yb of 0, a CAT02 response of
// the white of 0, or an output that would not be a number). Outputs are written only on success.
#ifndef CIECAM02_H
#define CIECAM02_H

int xyz2jch_ciecam02(double* J, double* C, double* h, double X, double Y, double Z, double Xw,
                     double Yw, double Zw, double Yb, double La, double F, double c, double Nc);

int jch2xyz_ciecam02(double* X, double* Y, double* Z, double J, double C, double h, double Xw,
                     double Yw, double Zw, double Yb, double La, double F, double c, double Nc);

int xyz2jchqmsh_ciecam02(double* J, double* C, double* h, double* Q, double* M, double* s,
                         double* H, double X, double Y, double Z, double Xw, double Yw, double Zw,
                         double Yb, double La, double F, double c, double Nc);

#endif  // CIECAM02_H
