// Staff portal panes (banks).
(function (K) {
  'use strict';
  var A = K.admin;
  void A;
})(Kavaro);
